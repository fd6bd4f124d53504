/*
 * Checks how the text files a board leaves for a door are read into a DropInfo. Two readers are
 * driven: readDropFile, which picks the layout from the file's name, and readCustomDropFile, which
 * takes the path and the meaning of the lines from a Config. Input comes from samples on disk or
 * from text written into a temporary directory, and the record is then compared with a table row
 * field by field. The helpers lines and doorSys31 build hand-made contents for several of the
 * tests. Times are compared in seconds, and -1 stands for a time or node not known.
 */
#include "kit/drop/drop_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>

#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/process.h"

namespace {

using kit::Graphics;

// Table names such as wwiv/door.sys are relative to DROP_SAMPLES, with the board's directory as
// their first part.
std::string sample(const std::string& name) { return std::string(DROP_SAMPLES) + "/" + name; }

// What the kit needs from a drop file, as one row of a table.
struct Expect {
  std::string file;
  std::string format;
  std::string name;
  Graphics graphics;
  // In seconds whatever unit the file uses, so 45 minutes is 2700.
  long secondsLeft;
  int node;
  // Left out of a row, this and system are expected to be empty, so a DOOR32.SYS row also checks
  // that no sysop or system name is made up.
  std::string sysop = "";
  std::string system = "";
};

void checkReading(const Expect& e, const kit::DropInfo& d) {
  EXPECT_EQ(d.format, e.format);
  EXPECT_EQ(d.userName, e.name);
  EXPECT_EQ(d.graphics, e.graphics);
  EXPECT_EQ(d.secondsLeft, e.secondsLeft);
  EXPECT_EQ(d.node, e.node);
  EXPECT_EQ(d.sysopName, e.sysop);
  EXPECT_EQ(d.systemName, e.system);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Expect; without it a failure would print the row as raw bytes.
void PrintTo(const Expect& e, std::ostream* os) { *os << e.file; }

class BoardSample : public ::testing::TestWithParam<Expect> {};

TEST_P(BoardSample, YieldsNameGraphicsTimeAndNode) {
  const Expect& e = GetParam();
  kit::DropInfo d;
  // A name left from an earlier reading must be replaced by the file's own.
  d.userName = "left over";
  ASSERT_TRUE(kit::readDropFile(sample(e.file), d));
  EXPECT_EQ(d.path, sample(e.file));
  checkReading(e, d);
}

const Graphics A = Graphics::Ansi;

// Each board's writer, as its code writes the file (see the README beside
// the samples): the same caller, Pat Elmore (alias Elmo), 45 minutes, node 3.
INSTANTIATE_TEST_SUITE_P(
    Writers, BoardSample,
    ::testing::Values(
        Expect{"synchronet-win32/DOOR.SYS", "DOOR.SYS", "Pat Elmore", A, 2700, 3, "Sam Sysop"},
        Expect{"synchronet-win32/DOOR32.SYS", "DOOR32.SYS", "Pat Elmore", A, 2700, 3},
        Expect{"synchronet-win32/DORINFO3.DEF", "DORINFO", "PAT ELMORE", A, 2700, 3, "SAM SYSOP", "THE EXAMPLE BBS"},
        Expect{"synchronet-win32/CHAIN.TXT", "CHAIN.TXT", "PAT ELMORE", A, 2700, -1, "Sam Sysop", "The Example BBS"},
        Expect{"synchronet-win32/SFDOORS.DAT", "SFDOORS.DAT", "Pat Elmore", A, 2700, 3},
        Expect{"synchronet-win32/CALLINFO.BBS", "CALLINFO.BBS", "Pat Elmore", A, 2700, 3},
        // Real names off: DOOR.SYS has only the alias; DOOR32.SYS keeps the real name apart.
        Expect{"synchronet-linux-stdio/DOOR.SYS", "DOOR.SYS", "Elmo", A, 2700, 3, "Sam Sysop"},
        Expect{"synchronet-linux-stdio/DOOR32.SYS", "DOOR32.SYS", "Pat Elmore", A, 2700, 3},
        // Fixed times: 256 minutes in DOOR.SYS, 546 in DOOR32.SYS and DORINFO.
        Expect{"enigma/DOOR.SYS", "DOOR.SYS", "Pat Elmore", A, 256 * 60, 3, "sam"},
        Expect{"enigma/door32.sys", "DOOR32.SYS", "Pat Elmore", A, 546 * 60, 3},
        Expect{"enigma/DORINFO3.DEF", "DORINFO", "Elmo Elmo", A, 546 * 60, 3, "sam sam", "The Example BBS"},
        // Minus one minute in DOOR.SYS; seconds in DOOR32.SYS; mixed line ends.
        Expect{"wwiv/door.sys", "DOOR.SYS", "Pat Elmore", A, 44 * 60, 3, "Sam Sysop"},
        Expect{"wwiv/door32.sys", "DOOR32.SYS", "Pat Elmore", A, 2700, 3},
        Expect{"wwiv/chain.txt", "CHAIN.TXT", "Pat Elmore", A, 2700, -1, "Sam Sysop", "The Example BBS"},
        Expect{"wwiv/dorinfo1.def", "DORINFO", "Pat Elmore", A, 44 * 60, 1, "Sam Sysop", "The Example BBS"},
        Expect{"wwiv/callinfo.bbs", "CALLINFO.BBS", "Pat Elmore", A, 44 * 60, -1},
        // Seconds (255 minutes) in DORINFO line 12 and CHAIN line 16.
        Expect{"envy/door.sys", "DOOR.SYS", "Pat Elmore", A, 255 * 60, 3, "Sam Sysop"},
        Expect{"envy/door32.sys", "DOOR32.SYS", "Pat Elmore", A, 255 * 60, 3},
        Expect{"envy/dorinfo1.def", "DORINFO", "Pat Elmore", A, 15300, 1, "Sam Sysop", "The Example BBS"},
        Expect{"envy/chain.txt", "CHAIN.TXT", "Pat Elmore", A, 15300, -1, "Sam Sysop", "The Example BBS"}),
    [](const ::testing::TestParamInfo<Expect>& i) {
      // Builds the test's name from the file's, with underscores for the characters GoogleTest
      // does not take there: wwiv/door.sys becomes wwiv_door_sys. Two files that differ only in
      // punctuation would clash.
      std::string n;
      // The cast matters because isalnum is undefined for a negative char.
      for (char c : i.param.file) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// One record is reused for all the readings, so a value expected here has to replace what the file
// before it left.
TEST(DropFile, CommDetailsOfTheSamples) {
  kit::DropInfo d;
  ASSERT_TRUE(kit::readDropFile(sample("synchronet-win32/DOOR32.SYS"), d));
  EXPECT_EQ(d.commType, 2);
  EXPECT_EQ(d.commHandle, 884);
  EXPECT_EQ(d.baud, 38400);
  EXPECT_EQ(d.alias, "Pat Elmore");
  ASSERT_TRUE(kit::readDropFile(sample("synchronet-linux-stdio/DOOR32.SYS"), d));
  EXPECT_EQ(d.commType, 0);
  EXPECT_EQ(d.commHandle, -1);
  EXPECT_EQ(d.alias, "Elmo");
  EXPECT_FALSE(d.local);  // line 1 says 0 for a standard-I/O door, not for a caller at the console
  ASSERT_TRUE(kit::readDropFile(sample("synchronet-win32/DOOR.SYS"), d));
  EXPECT_EQ(d.comPort, 1);
  EXPECT_EQ(d.alias, "Elmo");
  EXPECT_EQ(d.location, "Springfield, OR");
  EXPECT_EQ(d.security, 50);
  EXPECT_EQ(d.screenLength, 25);
  ASSERT_TRUE(kit::readDropFile(sample("synchronet-win32/DORINFO3.DEF"), d));
  EXPECT_EQ(d.baud, 38400);
  EXPECT_EQ(d.comPort, 1);
  ASSERT_TRUE(kit::readDropFile(sample("wwiv/chain.txt"), d));
  EXPECT_EQ(d.alias, "ELMO");
  EXPECT_EQ(d.comPort, 1);
}

// Every text the reader keeps, to look for the caller's password in.
std::string everyText(const kit::DropInfo& d) {
  // A text field added to DropInfo has to be added here too, or the password test will not look at
  // it. The bars keep the end of one field and the start of the next from forming the word by
  // chance.
  return d.path + "|" + d.format + "|" + d.userName + "|" + d.alias + "|" + d.location + "|" + d.sysopName + "|" +
         d.systemName;
}

TEST(DropFile, PasswordIsNeverKept) {
  for (const char* file : {"synchronet-win32/DOOR.SYS", "synchronet-win32/SFDOORS.DAT", "synchronet-win32/CALLINFO.BBS",
                           "synchronet-linux-stdio/DOOR.SYS", "envy/door.sys", "enigma/DOOR.SYS"}) {
    // A new record for each file, so a hit can only come from the file named in the message.
    kit::DropInfo d;
    ASSERT_TRUE(kit::readDropFile(sample(file), d)) << file;
    EXPECT_EQ(everyText(d).find("SECRET"), std::string::npos) << file;
    EXPECT_EQ(everyText(d).find("NOPE"), std::string::npos) << file;
  }
}

// Hand-made files: short, LF-only, CR LF, mixed, garbled.
struct Variant {
  // Doubles as the test's name, so it holds only letters and digits, and no two rows may share
  // one.
  const char* label;
  // Part of the case: the name picks the layout, in any letter case, and for DORINFO it also gives
  // the node, so dorinfo2.def is node 2.
  std::string file;
  std::string content;
  std::string name;
  Graphics graphics;
  long secondsLeft;
  int node;
};

// Puts the line end after each line, the last one too. Files that stop without a line end are
// written out as plain strings instead.
std::string lines(const std::vector<std::string>& l, const std::string& end) {
  std::string out;
  for (const std::string& s : l) out += s + end;
  return out;
}

std::vector<std::string> doorSys31(const std::string& minutes, const std::string& graphics) {
  return {"COM0:", "0", "8", "2", "19200", "Y", "Y", "Y", "Y", "Lee Park  ", "Here", "1", "2", "pw", "10", "1",
          "01/01/26", "600", minutes, graphics, "24", "N", "", "0", "01/01/27", "7", "Z", "0", "0", "0", "0"};
}

void PrintTo(const Variant& v, std::ostream* os) { *os << v.label; }

class HandMade : public ::testing::TestWithParam<Variant> {};

// Garbled or missing lines are no failure: the reading still returns true and a field it cannot
// fill gets its default, even for an empty file.
TEST_P(HandMade, ReadsWhatIsThereAndDefaultsTheRest) {
  const Variant& v = GetParam();
  harness::TempDir dir;
  dir.write(v.file, v.content);
  kit::DropInfo d;
  ASSERT_TRUE(kit::readDropFile(dir.file(v.file), d));
  EXPECT_EQ(d.userName, v.name);
  EXPECT_EQ(d.graphics, v.graphics);
  EXPECT_EQ(d.secondsLeft, v.secondsLeft);
  EXPECT_EQ(d.node, v.node);
}

const Graphics P = Graphics::Plain;

INSTANTIATE_TEST_SUITE_P(
    Variants, HandMade,
    ::testing::Values(
        Variant{"DoorSys31LinesCrLf", "DOOR.SYS", lines(doorSys31("10", "GR"), "\r\n"), "Lee Park", A, 600, 2},
        Variant{"DoorSys31LinesLf", "door.sys", lines(doorSys31("10", "NG"), "\n"), "Lee Park", P, 600, 2},
        Variant{"DoorSysRipIsAnsi", "Door.Sys", lines(doorSys31("10", "RIP"), "\n"), "Lee Park", A, 600, 2},
        Variant{"DoorSys7E", "DOOR.SYS", lines(doorSys31("10", "7E"), "\n"), "Lee Park", P, 600, 2},
        Variant{"DoorSysGarbledMinutesUsesSeconds", "DOOR.SYS", lines(doorSys31("ten", "gr"), "\n"), "Lee Park", A,
                600, 2},
        Variant{"DoorSysNegativeMinutesUsesSeconds", "DOOR.SYS", lines(doorSys31("-5", "GR"), "\n"), "Lee Park", A,
                600, 2},
        Variant{"DoorSysStopsAtLine12", "DOOR.SYS", "COM1:\n38400\n8\n4\n38400\nY\nY\nY\nY\nKim Lo\nThere\n555",
                "Kim Lo", P, -1, 4},
        Variant{"DoorSysGarbledNode", "DOOR.SYS", "COM1:\n38400\n8\nfour\n", "", P, -1, -1},
        Variant{"EmptyFile", "DOOR.SYS", "", "", P, -1, -1},
        Variant{"LineNoise", "CHAIN.TXT", std::string("\x01\xff\r\r\n\x1b[2J\n\n\n"), "", P, -1, -1},
        Variant{"DorinfoNoLastNameMixedEnds", "dorinfo2.def",
                "Board\r\nSam\n\r\nCOM1\n9600 BAUD,N,8,1\r\n0\nCHER\n\r\nCity\n0\r\n10\n30", "CHER", P, 1800, 2},
        Variant{"DorinfoLetterNode", "DORINFOB.DEF", lines({"B", "S", "T", "COM1", "0", "0", "Al", "Bo", "C", "2", "1", "5"}, "\n"),
                "Al Bo", A, 300, 11},
        Variant{"DorinfoShortFile", "DORINFO1.DEF", "Board\nSam\nSysop\nCOM0\n", "", P, -1, 1},
        Variant{"ChainFractionalSeconds", "CHAIN.TXT",
                lines({"1", "AL", "Al Bo", "", "30", "M", "0", "01/01/26", "80", "25", "10", "0", "0", "0", "1",
                       "  2225.78"}, "\n"),
                "Al Bo", P, 2225, -1},
        Variant{"Door32Avatar", "DOOR32.SYS", lines({"2", "6", "38400", "X", "1", "Al Bo", "ab", "5", "12", "2", "9"}, "\r\n"),
                "Al Bo", Graphics::Avatar, 720, 9},
        Variant{"Door32RipFallsBackToAnsi", "door32.sys", lines({"2", "6", "0", "X", "1", "Al Bo ", "", "5", "12", "3", "9"}, "\n"),
                "Al Bo", A, 720, 9},
        Variant{"Door32Ascii", "door32.sys", "0\n-1\n0\nX\n1\nAl Bo\nab\n5\n1441\n0\n1", "Al Bo", P, 1441, 1},
        Variant{"Door32NoFinalLineEnd", "door32.sys", "0\n-1\n0\nX\n1\nAl Bo\nab\n5\n60\n1\n7", "Al Bo", A, 3600, 7},
        Variant{"SfdoorsLf", "sfdoors.dat",
                lines({"1", "Al Bo", "pw", "Al", "0", "0", "20", "0", "/x", "FALSE", "10", "0", "0", "60", "0", "0",
                       "FALSE", "FALSE", "FALSE", "0", "FALSE", "0", "0", "4"}, "\n"),
                "Al Bo", P, 1200, 4},
        Variant{"CallinfoShort", "CALLINFO.BBS", "Al Bo\n5\nTown\n10\n15\nMONO\npw\n", "Al Bo", P, 900, -1}),
    [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.label); });

TEST(DropFile, LocalCallerAsEachFormatSaysIt) {
  harness::TempDir dir;
  dir.write("DOOR.SYS", lines(doorSys31("10", "GR"), "\n"));
  dir.write("CALLINFO.BBS", "Al\n5\nT\n1\n1\nCOLOR\npw\n1\n1\n1\n1\n\n1\n1\n1\n1\n1\n1\nX\nA\n1\n1\n25\n1\n1\n1\n8\nLOCAL\n");
  kit::DropInfo d;
  for (const char* name : {"DOOR.SYS", "CALLINFO.BBS"}) {
    ASSERT_TRUE(kit::readDropFile(dir.file(name), d));
    EXPECT_TRUE(d.local) << name;
  }
  // The record still says local from the loop above, so this also shows that a new reading resets
  // it.
  ASSERT_TRUE(kit::readDropFile(sample("synchronet-win32/CALLINFO.BBS"), d));
  EXPECT_FALSE(d.local);
}

// The refusals are a name of no known layout, a file that is not there, a directory with a good
// name, and DORINFO10.DEF, which is neither present nor a name the node numbering gives.
TEST(DropFile, UnreadableOrUnknownIsRefusedLeavingTheRecord) {
  harness::TempDir dir;
  dir.write("DROP.TXT", "COM1:\n");
  ::mkdir(dir.file("DOOR.SYS").c_str(), 0755);
  kit::DropInfo d;
  d.userName = "from before";
  EXPECT_FALSE(kit::readDropFile(dir.file("DROP.TXT"), d));
  EXPECT_FALSE(kit::readDropFile(dir.file("CHAIN.TXT"), d));
  EXPECT_FALSE(kit::readDropFile(dir.file("DOOR.SYS"), d));
  EXPECT_FALSE(kit::readDropFile(dir.file("DORINFO10.DEF"), d));
  EXPECT_EQ(d.userName, "from before");
  EXPECT_EQ(d.format, "");
}

// DOOR32.SYS line 9 holds minutes, but WWIV writes seconds there (sixty times
// its minutes): line 4, the board's software, tells which. Every other board
// keeps the rule of more than a day's minutes meaning seconds.
TEST(DropFile, Door32TimeLeftAsEachBoardWritesIt) {
  // WWIV has to be a word of its own at the front, in any letter case and after any blanks, so
  // WWIVnet gateway is another board. A 30 is thus 30 seconds from WWIV and 1800 from the others.
  // For those, 1440 is exactly a day of minutes, 86400 seconds, while 3000 is past it and stays
  // 3000 seconds. A 0 from WWIV stands as it is.
  struct Case {
    const char* software;
    const char* timeLeft;
    long seconds;
  } cases[] = {
      {"WWIV 5.9.0.3456", "30", 30},
      {"WWIV 5.9.0", "2700", 2700},
      {"WWIV", "59", 59},
      {"  WWIV 5.8  ", "1", 1},
      {"wwiv 5.9.0", "30", 30},
      {"WWIV 5.9.0", "0", 0},
      {"WWIV 5.9.0", "-30", -1},  // not believed: the time stays unknown
      {"WWIVnet gateway", "30", 30 * 60},
      {"Synchronet BBS for Linux  Version 3.22a", "30", 30 * 60},
      {"The Example BBS", "546", 546 * 60},  // ENiGMA's fixed count, in minutes
      {"Envy v1.0", "255", 255 * 60},
      {"Some BBS", "1440", 1440 * 60},
      {"Some BBS", "3000", 3000},
      {"", "30", 30 * 60},
  };
  harness::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.software) + " / " + c.timeLeft);
    dir.write("door32.sys",
              lines({"0", "5", "38400", c.software, "42", "Pat Elmore", "ELMO", "50", c.timeLeft, "1", "3"}, "\n"));
    kit::DropInfo d;
    ASSERT_TRUE(kit::readDropFile(dir.file("door32.sys"), d));
    EXPECT_EQ(d.secondsLeft, c.seconds);
  }
}

// A name the board wrote in UTF-8 comes out in the PC character set, as the
// same name written in CP437 does: text that is valid UTF-8 with a character
// of two or more bytes is UTF-8, any other text is CP437.
TEST(DropFile, TextFieldsInUtf8ComeInThePcCharacterSet) {
  struct Case {
    const char* label;
    // Both are raw bytes: e with an acute accent is C3 A9 in UTF-8 and 82 in CP437. Some literals
    // are split before a letter such as e, because a hex escape takes in the hex digits that
    // follow it and e is one.
    std::string written, read;
  } cases[] = {
      {"accents in UTF-8", "Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez", "Jos\x82 N\xA3\xA4" "ez"},
      {"accents in CP437", "Jos\x82 N\xA3\xA4" "ez", "Jos\x82 N\xA3\xA4" "ez"},
      {"capitals with umlauts", "\xC3\x84sa \xC3\x96" "berg", "\x8Esa \x99" "berg"},
      {"cedilla and sharp s", "Fran\xC3\xA7ois Gro\xC3\x9F", "Fran\x87ois Gro\xE1"},
      {"o with stroke: none in CP437", "S\xC3\xB8ren Lund", "S?ren Lund"},
      {"emoji of four bytes", "Pat \xF0\x9F\x98\x80 Elmore", "Pat ? Elmore"},
      {"invalid UTF-8 is CP437", "Ren\x82" "e Fran\x87ois", "Ren\x82" "e Fran\x87ois"},
      {"a stray lead byte is CP437", "Jos\xC3 Cruz", "Jos\xC3 Cruz"},
      {"plain ASCII", "Pat Elmore", "Pat Elmore"},
  };
  harness::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> doorSys = doorSys31("10", "GR");
    doorSys[9] = c.written;
    dir.write("DOOR.SYS", lines(doorSys, "\r\n"));
    dir.write("DORINFO1.DEF",
              lines({c.written, "Sam", "Sysop", "COM1", "0", "0", "Al", c.written, "Town", "1", "1", "5"}, "\r\n"));
    kit::DropInfo d;
    ASSERT_TRUE(kit::readDropFile(dir.file("DOOR.SYS"), d));
    EXPECT_EQ(d.userName, c.read);
    ASSERT_TRUE(kit::readDropFile(dir.file("DORINFO1.DEF"), d));
    EXPECT_EQ(d.systemName, c.read);
    EXPECT_EQ(d.userName, "Al " + c.read) << "the halves of a name, joined";

    // Custom files go through the same conversion. The record still holds the DORINFO reading, so
    // both names must be replaced.
    dir.write("C.DRP", c.written + "\n" + c.written + "\n");
    kit::Config s;
    s.customFileName = dir.file("C.DRP");
    s.customFileLines = {"USERNAME", "SYSOPNAME"};
    ASSERT_TRUE(kit::readCustomDropFile(s, d));
    EXPECT_EQ(d.userName, c.read);
    EXPECT_EQ(d.sysopName, c.read);
  }
}

// --- The custom drop file ----------------------------------------------------

struct CustomCase {
  const char* label;
  // One word for a line of the file, in order: the word says what its line means.
  std::vector<std::string> words;
  std::string content;
  // Unknown User and Unknown Location are expected where no word supplies them, unlike
  // readDropFile, which leaves a missing name empty.
  std::string name, location;
  Graphics graphics;
  long secondsLeft;
  int node;
};

void PrintTo(const CustomCase& c, std::ostream* os) { *os << c.label; }

class CustomDropFile : public ::testing::TestWithParam<CustomCase> {};

TEST_P(CustomDropFile, ReadsEachLineAsItsWordSays) {
  const CustomCase& c = GetParam();
  harness::TempDir dir;
  dir.write("MYBOARD.DRP", c.content);
  kit::Config s;
  s.customFileName = dir.file("MYBOARD.DRP");
  s.customFileLines = c.words;
  kit::DropInfo d;
  ASSERT_TRUE(kit::readCustomDropFile(s, d));
  EXPECT_EQ(d.path, s.customFileName);
  EXPECT_EQ(d.userName, c.name);
  EXPECT_EQ(d.location, c.location);
  EXPECT_EQ(d.graphics, c.graphics);
  EXPECT_EQ(d.secondsLeft, c.secondsLeft);
  EXPECT_EQ(d.node, c.node);
}

// IGNORE passes over a line, here the one reading secret. Two hours give 7200 seconds. A word past
// the end of the file, like NODE in FileShorterThanWords, leaves the default. Yes or no goes by
// the first character after blanks: g, y and T count as yes, n and 0 as no. Numbers that cannot be
// read, lots and x, leave -1.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CustomDropFile,
    ::testing::Values(
        CustomCase{"NamesJoined", {"USERFIRSTNAME", "IGNORE", "USERLASTNAME", "CITY", "MINUTESLEFT", "ANSI", "NODE"},
                   "Pat\r\nsecret\r\nElmore\r\nSpringfield\r\n45\r\nyes\r\n3\r\n", "Pat Elmore", "Springfield", A,
                   2700, 3},
        CustomCase{"DefaultsWhenNotGiven", {"SECONDSLEFT", "AVATAR"}, "90\nTrue\n", "Unknown User", "Unknown Location",
                   Graphics::Avatar, 90, -1},
        CustomCase{"FileShorterThanWords", {"USERNAME", "HOURSLEFT", "NODE"}, "Lee Park\n2", "Lee Park",
                   "Unknown Location", P, 7200, -1},
        CustomCase{"YesNoByFirstCharacter", {"ANSI", "AVATAR"}, "  g\nno\n", "Unknown User", "Unknown Location", A, -1, -1},
        CustomCase{"NoIsNo", {"ANSI", "MINUTESLEFT", "NODE"}, "0\nlots\nx\n", "Unknown User", "Unknown Location", P, -1,
                   -1}),
    [](const ::testing::TestParamInfo<CustomCase>& i) { return std::string(i.param.label); });

TEST(CustomDropFile, OtherWordsAndWhenItIsNotRead) {
  harness::TempDir dir;
  dir.write("C.DRP", "COM2\n14400\nSam\nSysop\nThe Board\nY\n");
  kit::Config s;
  s.customFileName = dir.file("C.DRP");
  // The six words match the six lines written above, so COM2 gives port 2 and the Y on the last
  // line sets local.
  s.customFileLines = {"COMPORT", "MODEMBPS", "SYSOPFIRSTNAME", "SYSOPLASTNAME", "SYSTEMNAME", "LOCALMODE"};
  kit::DropInfo d;
  ASSERT_TRUE(kit::readCustomDropFile(s, d));
  EXPECT_EQ(d.comPort, 2);
  EXPECT_EQ(d.baud, 14400);
  EXPECT_EQ(d.sysopName, "Sam Sysop");
  EXPECT_EQ(d.systemName, "The Board");
  EXPECT_TRUE(d.local);

  kit::Config local = s;
  // The setting localMode, not the word LOCALMODE in the layout, turns the reading off, even
  // though the file is there.
  local.localMode = true;
  EXPECT_FALSE(kit::readCustomDropFile(local, d));
  kit::Config missing = s;
  missing.customFileName = dir.file("NONE.DRP");
  EXPECT_FALSE(kit::readCustomDropFile(missing, d));
  EXPECT_FALSE(kit::readCustomDropFile(kit::Config{}, d));
}

}  // namespace
