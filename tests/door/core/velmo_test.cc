// The real velmo as a caller meets it: on a terminal in local mode, and over
// standard input and output with a DOOR.SYS drop file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/process.h"
#include "tests/support/board.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

namespace {

// The title as a screen row holds it, with no blanks after the version. The byte-exact text in
// plainMainScreen has seven more blanks behind it, so this constant cannot stand in for it there.
constexpr const char* kTitleRow = "                  VELMORA  v2.00";
constexpr const char* kMenuA = "                 A)  Set up / Change incoming mail alias(es)";
constexpr const char* kMenuB = "                 B)  Set up / Change outgoing mail alias";
const std::string kMenuQ = "                 Q)  " + support::kMain;
// The door's line ends are LF then CR, not CR LF. Tests compare these bytes exactly at the end of
// the output, so the order matters.
const std::string kExitingBytes = "\n\r\n\r" + support::kExiting + "\n\r\n\r";
// The prompt as it is looked for on the screen. The unconverted support::kNamePrompt is what the
// LocalMode test seeks in the raw output, behind byte 4.
const std::string kNameShown = support::shown(support::kNamePrompt);

using harness::Cell;
using support::Board;
using support::countOf;
using support::crlf;
using support::kDomain;
using support::Line;
using support::kBlue;
using support::kCyan;
using support::kGreen;
using support::kMagenta;
using support::kRed;
using support::kWhite;
using support::kYellow;

// The caller's incoming aliases in1, in2, ... among other callers' lines,
// and the outgoing alias when `outgoing` is not empty.
void writeAliases(const Board& board, int incoming, const std::string& outgoing) {
  // The two files hold their fields in opposite order: ALIAS.IN is alias,user and ALIAS.OUT is
  // user,alias. Each starts with another caller's line, so a door that simply took the first line
  // would show a wrong alias.
  std::vector<std::string> in = {"first,sam.sysop"};
  for (int i = 1; i <= incoming; ++i) {
    in.push_back("in" + std::to_string(i) + ",pat.elmore");
    // After each third alias comes a line of someone else's, so the caller's lines are not one
    // block. With `incoming` 10 the file has 14 lines: the first one, ten of the caller's and
    // those after in3, in6 and in9.
    if (i % 3 == 0) in.push_back("someone" + std::to_string(i) + ",jo.other");
  }
  board.write("ALIAS.IN", crlf(in));
  std::vector<std::string> out = {"sam.sysop,boss"};
  // With an empty `outgoing` the caller has no line at all, rather than a line with an empty
  // alias; that is the state in which the screen says "None defined".
  if (!outgoing.empty()) out.push_back("pat.elmore," + outgoing);
  board.write("ALIAS.OUT", crlf(out));
}

std::vector<std::string> completeConfig(const Board& board, const std::string& before) {
  std::vector<std::string> extra;
  // An empty prefix leaves the keyword out instead of writing it without a value. The padding to
  // 20 columns is only layout: other tests here put one blank between keyword and value.
  if (!before.empty()) extra.push_back("BeforeName          " + before);
  return board.aliasConfig(10, extra);
}

// Starts velmo on the board. Local mode answers the name prompt with `name`.
void startDoor(harness::Process& p, Board& board, Line line, const std::string& name = "Pat Elmore") {
  harness::RunOptions o;
  o.argv = {VELMO_PATH, board.path("DOOR.CFG")};
  o.cwd = board.root();
  // Without UTF-8 the console gets the door's bytes as they are;
  // ThePromptsDiamondShowsOnAUtf8Console covers the other setting.
  o.utf8 = false;
  // Local mode needs a terminal, so pipes are used just for the two stdio lines. There the
  // caller's name comes from the drop file and nothing is typed.
  o.pipes = line != Line::Local;
  if (line == Line::Local) o.argv.push_back("local");
  // A failed ASSERT leaves only this helper, not the test that called it. Tests therefore check
  // for the main screen or the exit status themselves after startDoor.
  ASSERT_TRUE(p.start(o));
  if (line == Line::Local) {
    // The name is sent once the prompt is there, so that the keys answer the prompt and the caller
    // becomes pat.elmore, the user whose lines writeAliases puts in the files.
    ASSERT_TRUE(p.waitForText(kNameShown)) << p.screen().text();
    p.send(name + "\r");
  }
}

// The text waited for stands on the Q line, the last one the door writes, so the rows above have
// arrived when it is seen. It names the default board; a test that sets BoardName has to wait for
// its own text.
bool mainScreenShown(harness::Process& p) { return p.waitForText(support::kMain, 8000); }

// What each row of the main screen must show, and in which colour.
struct RowCheck {
  // Counted from 0, as the screen's rows are; failure traces add 1.
  int row;
  std::string text;
  int fg;      // colour of the row's first non-blank character, -1: blank row
  int column;  // where that character is
};

std::vector<RowCheck> expectedRows(int incoming, const std::string& before, const std::string& outgoing) {
  const std::string at = std::string("@") + kDomain;
  std::vector<RowCheck> rows = {
      {0, kTitleRow, kWhite, 18},
      {2, "Your default Internet address, assigned by the software, is:", kMagenta, 0},
      {3, before + "pat.elmore" + at, kCyan, 0},
      {5, "Messages coming to the following alias(es) will also come to you:", kYellow, 0},
  };
  // Row of the next line to place. One alias takes row 6, leaves 7 blank, and puts the outgoing
  // heading on 8 and its address on 9. Ten aliases take rows 6 to 15, the heading 17 and the
  // address 18, which leaves row 19 as the one blank row before the menu.
  int r = 6;
  for (int i = 1; i <= incoming; ++i) rows.push_back({r++, before + "in" + std::to_string(i) + at, kCyan, 0});
  // This line takes the row a first alias would, so the rows below stand the same for no alias and
  // for one.
  if (incoming == 0) rows.push_back({r++, "None defined", kRed, 0});
  ++r;  // blank line before the outgoing heading
  rows.push_back({r++, "Messages going out from you will be alias addresses as from:", kGreen, 0});
  if (outgoing.empty())
    rows.push_back({r++, "None defined", kRed, 0});
  else
    rows.push_back({r++, before + outgoing + at, kCyan, 0});
  // The menu has fixed rows, however many aliases stand above it. Column 17 is the key letter.
  rows.push_back({20, kMenuA, kYellow, 17});
  rows.push_back({21, kMenuB, kYellow, 17});
  rows.push_back({22, kMenuQ, kYellow, 17});
  // Every other row is blank.
  std::vector<RowCheck> all;
  // Fills the list up to all 25 rows in order, so that leftover text on a row that should be blank
  // is caught too.
  for (int row = 0; row < 25; ++row) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const RowCheck& c) { return c.row == row; });
    all.push_back(it != rows.end() ? *it : RowCheck{row, "", -1, 0});
  }
  return all;
}

// Checks text, colours and cursor with EXPECT only, so one run reports each row that differs. Call
// it after the output has been drained; otherwise the cursor may still be on its way.
void expectMainScreen(harness::VtScreen& screen, int incoming, const std::string& before,
                      const std::string& outgoing) {
  for (const RowCheck& c : expectedRows(incoming, before, outgoing)) {
    SCOPED_TRACE("row " + std::to_string(c.row + 1));
    EXPECT_EQ(c.text, screen.row(c.row));
    // A blank row has no character whose colour could be judged; its empty text is the whole
    // check.
    if (c.fg < 0) continue;
    // The terminal's colour number is turned into the PC's numbering, the one the support
    // constants are compared in.
    EXPECT_EQ(c.fg, Cell::pcColour(screen.cell(c.row, c.column).fg));
    EXPECT_EQ(0, screen.cell(c.row, c.column).bg);
    // In a menu row column 17 holds the key letter, 18 the ')', 19 and 20 blanks and 21 the first
    // letter of the text. Yellow must last through 18 and blue must have begun by 21.
    if (c.row >= 20) {
      // The menu's text after the key letter is bright blue.
      EXPECT_EQ(kYellow, Cell::pcColour(screen.cell(c.row, 18).fg)) << "the ')' after the key";
      EXPECT_EQ(kBlue, Cell::pcColour(screen.cell(c.row, 21).fg));
    }
  }
  EXPECT_EQ(22, screen.cursorRow()) << "cursor on the Q line";
  // The cursor rests right behind the last character, so its column equals the length of the line.
  EXPECT_EQ(static_cast<int>(std::string(kMenuQ).size()), screen.cursorCol());
}

struct ScreenCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores, as googletest demands.
  const char* name;
  Line line;
  int incoming;
  // Put before the whole address name, default and aliases alike: "bbs." gives bbs.pat.elmore and
  // bbs.in1. An empty string means no prefix, and likewise no alias in `outgoing`.
  const char* before;
  const char* outgoing;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScreenCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class MainScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(MainScreen, EveryRowColourAndTheCursor) {
  const ScreenCase& c = GetParam();
  Board board;
  // Configuration and alias files must be in place before the door starts, since it reads them on
  // its way to the first screen.
  board.configure(c.line, completeConfig(board, c.before));
  writeAliases(board, c.incoming, c.outgoing);
  harness::Process p;
  startDoor(p, board, c.line);
  ASSERT_TRUE(mainScreenShown(p)) << p.screen().text() << p.errors();
  // The wait above returns as soon as the Q line's text is seen. The drain takes in what may still
  // follow, so that the cursor is judged at rest.
  p.drain(200);
  expectMainScreen(p.screen(), c.incoming, c.before, c.outgoing);
  // One key without Enter: the menu acts on the key itself.
  p.send("q");
  EXPECT_TRUE(p.waitForText(support::kExiting));
  EXPECT_EQ(0, p.wait());
}

// The counts sit at the edges of the layout: none, one, and nine and ten, where the list comes
// closest to the menu. Prefix and missing outgoing alias are spread over both kinds of line
// instead of being tried in each combination.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainScreen,
    ::testing::Values(ScreenCase{"LocalNone", Line::Local, 0, "", ""},
                      ScreenCase{"LocalOne", Line::Local, 1, "", "pat.out"},
                      ScreenCase{"LocalNine", Line::Local, 9, "", "pat.out"},
                      ScreenCase{"LocalTen", Line::Local, 10, "", "pat.out"},
                      ScreenCase{"LocalTenBeforeName", Line::Local, 10, "bbs.", "pat.out"},
                      ScreenCase{"StdioNone", Line::StdioAnsi, 0, "", ""},
                      ScreenCase{"StdioOneBeforeName", Line::StdioAnsi, 1, "bbs.", ""},
                      ScreenCase{"StdioNineBeforeName", Line::StdioAnsi, 9, "bbs.", "pat.out"},
                      ScreenCase{"StdioTen", Line::StdioAnsi, 10, "", "pat.out"}),
    [](const ::testing::TestParamInfo<ScreenCase>& i) { return std::string(i.param.name); });

// What a caller without graphics gets: the main screen as plain bytes.
std::string plainMainScreen(int incoming, const std::string& before, const std::string& outgoing) {
  const std::string at = std::string("@") + kDomain;
  // Byte for byte what a plain caller receives after the clear screen, blanks and line ends
  // included. Since no cursor can be moved here, blank lines are made with line ends alone, and
  // the first one puts the title one row lower than on an ANSI screen.
  std::string s = "\n\r                  VELMORA  v2.00       ";
  s += "\n\r\n\rYour default Internet address, assigned by the software, is:\n\r";
  s += before + "pat.elmore" + at;
  s += "\n\r\n\rMessages coming to the following alias(es) will also come to you:\n\r";
  for (int i = 1; i <= incoming; ++i) s += before + "in" + std::to_string(i) + at + "\n\r";
  if (incoming == 0) s += "None defined\n\r";
  s += "\n\rMessages going out from you will be alias addresses as from:\n\r";
  s += outgoing.empty() ? std::string("None defined") : before + outgoing + at;
  // With ten aliases the outgoing address is on row 19, counted from 0, and the menu follows
  // directly on row 20. With fewer, a blank line separates them, and the menu moves up with the
  // text: with one alias the address is on row 10 and the menu starts on 12.
  s += incoming == 10 ? "\n\r" : "\n\r\n\r";
  s += std::string(kMenuA) + "\n\r" + kMenuB + "\n\r" + kMenuQ;
  return s;
}

TEST(PlainCaller, MainScreenIsPlainTextWithoutColoursOrCursorMoves) {
  struct Case {
    int incoming;
    const char* before;
    const char* outgoing;
  } cases[] = {{0, "", ""}, {1, "bbs.", "pat.out"}, {10, "", "pat.out"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.incoming);
    Board board;
    board.configure(Line::StdioPlain, completeConfig(board, c.before));
    writeAliases(board, c.incoming, c.outgoing);
    harness::Process p;
    startDoor(p, board, Line::StdioPlain);
    ASSERT_TRUE(mainScreenShown(p)) << p.output() << p.errors();
    // The next check compares the entire output, so bytes still under way would make it fail.
    p.drain(200);
    const std::string screen = plainMainScreen(c.incoming, c.before, c.outgoing);
    // The kit's clear screen for a plain terminal is a form feed.
    EXPECT_EQ("\x0c" + screen, p.output());
    p.send("q");
    EXPECT_EQ(0, p.wait());
    // The exit text follows the screen directly: the key q is not echoed to the caller.
    EXPECT_EQ("\x0c" + screen + kExitingBytes, p.output());
    EXPECT_EQ(std::string::npos, p.output().find('\x1b')) << "no escape sequence at all";
  }
}

TEST(MainMenu, LowerCaseKeysActOtherKeysDoNothingAndTheLoopComesBack) {
  Board board;
  board.configure(Line::Local, completeConfig(board, ""));
  writeAliases(board, 1, "pat.out");
  harness::Process p;
  startDoor(p, board, Line::Local);
  ASSERT_TRUE(mainScreenShown(p)) << p.screen().text();
  p.drain(200);
  const std::string menuText = support::kMain;
  // The mark to measure against: any byte sent in answer to the keys below makes the output
  // longer.
  std::size_t before = p.output().size();
  // Enter, a digit, a blank and Escape are among the keys, and none of them is a, b or q. The
  // longer drain gives a late answer time to show up.
  p.send("x\r1 z\x1b");
  p.drain(600);
  EXPECT_EQ(before, p.output().size()) << "ignored keys send nothing";
  EXPECT_TRUE(p.running());

  // a: the incoming menu, whose Q leads back into the main screen.
  p.send("a");
  ASSERT_TRUE(p.waitForText("Remove one")) << p.screen().text();
  p.send("q");
  // The output keeps what was sent earlier, the first main screen included, so a second drawing is
  // recognised by the count, not by the text being there. Each further return to the menu raises
  // the count by one, hence 3 below.
  ASSERT_TRUE(p.waitFor([&] { return countOf(p.output(), menuText) == 2; })) << p.screen().text();
  p.drain(200);
  // The full check again, because anything the submenu left behind on a blank row or in the
  // colours would show only here.
  expectMainScreen(p.screen(), 1, "", "pat.out");

  // b: the outgoing question, whose N leads back into the main screen.
  p.send("b");
  ASSERT_TRUE(p.waitForText("Are you sure you want to change it")) << p.screen().text();
  p.send("n");
  ASSERT_TRUE(p.waitFor([&] { return countOf(p.output(), menuText) == 3; })) << p.screen().text();
  p.drain(200);
  expectMainScreen(p.screen(), 1, "", "pat.out");

  p.send("q");
  EXPECT_TRUE(p.waitForText(support::kExiting));
  EXPECT_EQ(0, p.wait());
  EXPECT_EQ(kExitingBytes, p.output().substr(p.output().size() - std::string(kExitingBytes).size()))
      << "the exit text is the last the caller gets";
}

TEST(MainMenu, UpperCaseQuitEndsWithStatusZeroAndTheCallerConnected) {
  Board board;
  board.configure(Line::StdioAnsi, completeConfig(board, ""));
  writeAliases(board, 0, "");
  harness::Process p;
  startDoor(p, board, Line::StdioAnsi);
  ASSERT_TRUE(mainScreenShown(p)) << p.output() << p.errors();
  // The key alone, with no Enter and no drain before it. The exit text must still be complete at
  // the end of the output when the process is gone.
  p.send("Q");
  EXPECT_EQ(0, p.wait());
  const std::string out = p.output();
  EXPECT_EQ(kExitingBytes, out.substr(out.size() - std::string(kExitingBytes).size()));
}

TEST(Usage, NoArgumentPrintsTheUsageWithTheProgramNameAndExitsZero) {
  harness::Process p;
  harness::RunOptions o;
  o.argv = {VELMO_PATH};
  o.pipes = true;
  ASSERT_TRUE(p.start(o));
  EXPECT_EQ(0, p.wait());
  // The program is named as it was called, so the expected text is built with VELMO_PATH. It is
  // compared as a whole and ends without a line end.
  EXPECT_EQ(std::string("\n\rYou must specify a configuration file as the argument!") + "\n\rIE.   " +
                VELMO_PATH + " DOOR.CFG\n\r" +
                "\n\rYou may also add the keyword LOCAL after the configuration file" +
                "\n\rargument to run in local mode, or and integer for a nonstandard IRQ.",
            p.output());
}

TEST(Usage, VersionAndHelpOptions) {
  const std::string usage = std::string("\n\rYou must specify a configuration file as the argument!") +
                            "\n\rIE.   " + VELMO_PATH + " DOOR.CFG\n\r" +
                            "\n\rYou may also add the keyword LOCAL after the configuration file" +
                            "\n\rargument to run in local mode, or and integer for a nonstandard IRQ.";
  struct Case {
    const char* option;
    // The version line ends in a plain LF, unlike the LF CR of the usage text. Help is that same
    // usage text with one more line after it.
    std::string output;
  } cases[] = {{"--version", "velmo (VELMORA) 2.00\n"}, {"--help", usage + "\nSee velmo(1).\n"}};
  for (const Case& c : cases) {
    harness::Process p;
    harness::RunOptions o;
    o.argv = {VELMO_PATH, c.option};
    o.pipes = true;
    ASSERT_TRUE(p.start(o));
    EXPECT_EQ(0, p.wait()) << c.option;
    EXPECT_EQ(c.output, p.output()) << c.option;
  }
}

// A configuration the door refuses: the sysop's console gets the message, the
// caller gets nothing of it, and the door ends with status 0.
struct RefusedCase {
  const char* name;
  // "@FIFO" is a third marker, for a named pipe in the file's place. The test reads lines[0] of
  // each case, so the list must not be empty.
  std::vector<std::string> lines;  // the door's lines; "@UU" stands for UUPath, "@NOFILE" for no file
  const char* message;             // after "Configuration file <name>"
};

// What follows the file's name when the configuration is missing or incomplete, ending in two
// bells. The log's copy of the message has no bells.
std::string incomplete() { return " not found or not complete!! Exiting.\a\a"; }

TEST(Completeness, IncompleteOrOverlongConfigurationIsRefusedOverStdio) {
  // The two overlong values are one character past their limits, 81 for 80 and 51 for 50;
  // LimitsAndNoneWithCapitalAreAccepted holds the longest that pass. "none" in lower case counts
  // as not set.
  const RefusedCase cases[] = {
      {"missing file", {"@NOFILE"}, " not found or not complete!! Exiting.\a\a"},
      {"FIFO as the file", {"@FIFO"}, " not found or not complete!! Exiting.\a\a"},
      {"no UUPATH", {"Domain example.org"}, " not found or not complete!! Exiting.\a\a"},
      {"no DOMAIN", {"@UU"}, " not found or not complete!! Exiting.\a\a"},
      {"DOMAIN none", {"Domain none", "@UU"}, " not found or not complete!! Exiting.\a\a"},
      {"UUPATH none", {"Domain x.org", "UUPath none"}, " not found or not complete!! Exiting.\a\a"},
      {"empty file", {"; only a comment"}, " not found or not complete!! Exiting.\a\a"},
      {"DOMAIN too long", {"Domain " + std::string(81, 'd'), "@UU"},
       ": DOMAIN is longer than 80 characters. Exiting."},
      {"BEFORENAME too long", {"Domain x.org", "@UU", "BeforeName " + std::string(51, 'b')},
       ": BEFORENAME is longer than 50 characters. Exiting."},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    std::vector<std::string> lines;
    // The path is known only once the Board exists, so the table holds a marker for it. The slash
    // at the end belongs to the value.
    for (const std::string& l : c.lines) lines.push_back(l == "@UU" ? "UUPath " + board.root() + "/" : l);
    board.configure(Line::StdioAnsi, lines);
    writeAliases(board, 0, "");
    // Without its file the kit finds the drop file in the current directory.
    if (c.lines[0] == "@NOFILE" || c.lines[0] == "@FIFO") ::unlink(board.path("DOOR.CFG").c_str());
    // A FIFO in its place is no file to read: never waited on.
    if (c.lines[0] == "@FIFO") {
      ASSERT_EQ(0, ::mkfifo(board.path("DOOR.CFG").c_str(), 0644));
    }
    harness::Process p;
    startDoor(p, board, Line::StdioAnsi);
    // The limited wait matters for the FIFO: nobody writes to it, so a door that opened it for
    // reading in the ordinary way would hang.
    EXPECT_EQ(0, p.wait(8000));
    const std::string message = "\n\rConfiguration file " + board.path("DOOR.CFG") + c.message;
    // Over stdio the two streams part the audience: errors() is the sysop's console and output()
    // is what the caller gets. The message must be in the first, once, and not in the second.
    EXPECT_NE(std::string::npos, p.errors().find(message)) << p.errors();
    EXPECT_EQ(1, countOf(p.errors(), "Configuration file")) << "one message only";
    EXPECT_EQ(std::string::npos, p.output().find("Configuration file")) << "never to the caller";
    EXPECT_EQ(std::string::npos, p.output().find(support::kMain)) << "no main screen";
  }
}

// A caller whose name leaves nothing an address may hold: the door ends at
// start with the kit's critical status, tells the caller and the sysop, and
// writes no line for nobody. A hostile name with something usable in it gets
// only the safe part, in the files and on the screen.
TEST(CallerName, NothingUsableEndsTheDoorAndAHostileNameIsCleaned) {
  {
    Board board;
    // Nothing in this name but signs and blanks, so no letter or digit is left to build an address
    // from.
    board.configure(Line::StdioAnsi, completeConfig(board, ""), "@@ !! %%");
    writeAliases(board, 0, "");
    // Taken before the door runs, to show afterwards that both files are unchanged to the byte.
    const std::string in = board.read("ALIAS.IN"), out = board.read("ALIAS.OUT");
    harness::Process p;
    startDoor(p, board, Line::StdioAnsi);
    // The status differs from a refused configuration, which ends with 0.
    EXPECT_EQ(10, p.wait(8000));
    EXPECT_NE(std::string::npos, p.output().find("Your name gives no usable Internet address. Please ask the sysop."))
        << p.output();
    EXPECT_NE(std::string::npos, p.errors().find("leaves no usable address name")) << p.errors();
    EXPECT_EQ(std::string::npos, p.output().find(support::kMain));
    EXPECT_EQ(in, board.read("ALIAS.IN"));
    EXPECT_EQ(out, board.read("ALIAS.OUT"));
  }
  Board board;
  // The '@' goes, the blank becomes a period, Escape and '[' go, and the J is lowered:
  // rootevil.example.2j is left. The only '@' in the address is then the one before the domain.
  board.configure(Line::StdioAnsi, completeConfig(board, ""), "root@evil.example \x1b[2J");
  writeAliases(board, 0, "");
  harness::Process p;
  startDoor(p, board, Line::StdioAnsi);
  ASSERT_TRUE(mainScreenShown(p)) << p.errors();
  EXPECT_NE(std::string::npos, p.output().find("rootevil.example.2j@example.org")) << p.output();
  p.send("q");
  EXPECT_EQ(0, p.wait());
}

// A mistyped configuration name on a board with no drop file where the door
// starts: the configuration is named as the fault, not the drop file.
TEST(Completeness, AMissingConfigurationIsToldBeforeAnyDropFileIsLookedFor) {
  Board board;
  board.configure(Line::StdioAnsi, {"Domain x.org", "UUPath " + board.root() + "/"});
  writeAliases(board, 0, "");
  ::unlink(board.path("DOOR.SYS").c_str());
  harness::Process p;
  harness::RunOptions o;
  // DOOR.CFG itself exists and would do; it is the argument that names a file which is not there.
  o.argv = {VELMO_PATH, board.path("nosuch.cfg")};
  o.cwd = board.root();
  o.pipes = true;
  // Variables set on the machine that runs the test must not lead the door to a drop file
  // somewhere else.
  o.env = {{"PCBDIR", ""}, {"RA", ""}, {"QUICK", ""}, {"PCB", ""}, {"BBS", ""}};
  ASSERT_TRUE(p.start(o));
  EXPECT_EQ(0, p.wait(8000)) << p.errors();
  EXPECT_NE(std::string::npos, p.errors().find("\n\rConfiguration file " + board.path("nosuch.cfg") + incomplete()))
      << p.errors();
  EXPECT_EQ(std::string::npos, p.errors().find("drop file")) << p.errors();
}

TEST(Completeness, LimitsAndNoneWithCapitalAreAccepted) {
  struct Case {
    const char* name;
    std::string domain, before;
  } cases[] = {
      {"None", "None", ""},
      {"empty domain", "", ""},
      {"80 and 50", std::string(80, 'd'), std::string(50, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    std::vector<std::string> lines = {"Domain " + c.domain, "UUPath " + board.root() + "/"};
    if (!c.before.empty()) lines.push_back("BeforeName " + c.before);
    board.configure(Line::StdioAnsi, lines);
    writeAliases(board, 0, "");
    harness::Process p;
    startDoor(p, board, Line::StdioAnsi);
    EXPECT_TRUE(mainScreenShown(p)) << p.errors();
    // Looked for in the bytes, not on a screen row: the longest case has 50 + 10 + 1 + 80 = 141
    // characters, more than an 80-column row holds. The address is written before the menu, so it
    // has arrived by now.
    EXPECT_NE(std::string::npos, p.output().find(c.before + "pat.elmore@" + c.domain));
    p.send("q");
    EXPECT_EQ(0, p.wait());
  }
}

TEST(Completeness, MissingFileInLocalModeShowsTheMessageOnTheConsole) {
  Board board;
  harness::Process p;
  harness::RunOptions o;
  o.argv = {VELMO_PATH, board.path("NOSUCH.CFG"), "LOCAL"};
  o.cwd = board.root();
  ASSERT_TRUE(p.start(o));
  // The name is asked for before the configuration is judged, so even a run that will be refused
  // needs an answer here.
  ASSERT_TRUE(p.waitForText(kNameShown));
  p.send("Pat Elmore\r");
  EXPECT_EQ(0, p.wait(8000));
  // On a terminal console and caller are the same screen, so the message is sought in output(),
  // not in errors().
  EXPECT_NE(std::string::npos,
            p.output().find("Configuration file " + board.path("NOSUCH.CFG") + incomplete()))
      << p.output();
  EXPECT_EQ(1, countOf(p.output(), "Configuration file"));
}

// A door that ends on its own leaves why in the log, in the words it showed:
// the board clears the screen at once. Its status stays 0, as boards have
// always met it.
TEST(EndReason, ARefusedConfigurationOrAMissingAliasFileIsInTheLog) {
  struct Case {
    const char* name;
    bool complete;        // false: Domain only, the configuration is refused
    const char* missing;  // the alias file taken away, or null
    // Compared exactly up to ", errorlevel 0". The texts for the two alias files differ in their
    // last character, a period for ALIAS.OUT and none for ALIAS.IN.
    std::string reason;   // after "end: ", before ", errorlevel 0"
  } cases[] = {
      {"incomplete configuration", false, nullptr, " not found or not complete!! Exiting."},
      {"ALIAS.IN missing", true, "ALIAS.IN", "There was an error opening one of the alias files, Exiting"},
      {"ALIAS.OUT missing", true, "ALIAS.OUT", "There was an error opening one of the alias files, Exiting."},
  };
  for (const Line line : {Line::StdioAnsi, Line::Local}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (line == Line::Local ? " (local)" : " (stdio)"));
      Board board;
      // The log is named in the refused configuration too, since the reason has to reach it even
      // when Domain or UUPath is missing.
      std::vector<std::string> lines = {"LogFileName " + board.path("door.log")};
      if (c.complete) {
        for (const std::string& l : completeConfig(board, "")) lines.push_back(l);
      } else {
        lines.push_back("Domain x.org");
      }
      board.configure(line, lines);
      writeAliases(board, 0, "");
      if (c.missing) {
        // Taken away after writeAliases, which writes both files. The other one stays, so the case
        // shows that one missing file is enough to end the door.
        ASSERT_EQ(0, ::unlink(board.path(c.missing).c_str()));
      }
      harness::Process p;
      startDoor(p, board, line);
      EXPECT_EQ(0, p.wait(8000)) << p.output() << p.errors();
      const std::string reason =
          c.complete ? c.reason : "Configuration file " + board.path("DOOR.CFG") + c.reason;
      const std::string log = board.read("door.log");
      // The blanks in front and the CR LF behind pin the end of the line, so a reason with
      // anything added fails. For a missing ALIAS.IN it closes with "Exiting, errorlevel 0".
      EXPECT_NE(std::string::npos, log.find("  end: " + reason + ", errorlevel 0\r\n")) << log;
      EXPECT_EQ(std::string::npos, log.find("normal end")) << log;
      EXPECT_EQ(1, countOf(log, "end: ")) << log;
      EXPECT_EQ(std::string::npos, p.output().find(support::kMain)) << "no main screen";
    }
  }
}

// BoardName names the board the Q line returns to; without it the line says
// PCBoard (the main screen's cases above).
TEST(MainScreen, BoardNameNamesTheBoardOnTheQuitLine) {
  for (const Line line : {Line::Local, Line::StdioAnsi}) {
    SCOPED_TRACE(line == Line::Local ? "local" : "stdio");
    Board board;
    std::vector<std::string> lines = completeConfig(board, "");
    lines.push_back("BoardName           Synchronet");
    board.configure(line, lines);
    writeAliases(board, 1, "pat.out");
    harness::Process p;
    startDoor(p, board, line);
    // mainScreenShown would not do here, as it waits for the line with the default board's name.
    ASSERT_TRUE(p.waitForText("Quit the program and return to Synchronet", 8000)) << p.screen().text() << p.errors();
    p.drain(200);
    EXPECT_EQ("                 Q)  Quit the program and return to Synchronet", p.screen().row(22));
    EXPECT_EQ(std::string::npos, p.output().find("PCBoard"));
    EXPECT_EQ(22, p.screen().cursorRow()) << "cursor on the Q line";
    // 17 blanks, 4 characters for the key and its gap, and 41 for the text make 62.
    EXPECT_EQ(62, p.screen().cursorCol());
    p.send("q");
    EXPECT_TRUE(p.waitForText(support::kExiting));
    EXPECT_EQ(0, p.wait());
  }
}

TEST(LocalMode, TheSecondArgumentLocalInAnyCaseAndNothingElse) {
  struct Case {
    const char* second;
    bool local;
  } cases[] = {{"local", true}, {"Local", true}, {"lOcAl", true}, {"LOCALX", false}, {"5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    Board board;
    // Local mode wants the console, a terminal; a run that is not local goes
    // over stdio with its drop file and asks for no name.
    board.configure(Line::StdioAnsi, completeConfig(board, ""));
    writeAliases(board, 0, "");
    harness::Process p;
    harness::RunOptions o;
    o.argv = {VELMO_PATH, board.path("DOOR.CFG"), c.second};
    o.cwd = board.root();
    o.pipes = !c.local;
    // Fixes the locale so that byte 4 arrives unchanged for the checks below, whatever the
    // machine's own settings are.
    o.env = {{"LC_ALL", "C"}, {"LC_CTYPE", ""}, {"LANG", ""}};
    ASSERT_TRUE(p.start(o));
    if (c.local) {
      EXPECT_TRUE(p.waitForText(kNameShown));
      p.send("Pat Elmore\r");
    }
    ASSERT_TRUE(mainScreenShown(p)) << p.output() << p.errors();
    // Tested in both directions: the notice must be there in a local run and must be absent in the
    // others.
    EXPECT_EQ(c.local, p.output().find("\x04Running The Door in Local Mode") != std::string::npos);
    EXPECT_EQ(c.local, p.output().find("\x04" + support::kNamePrompt) != std::string::npos);
    p.send("q");
    EXPECT_EQ(0, p.wait());
  }
}

// Byte 4 is a diamond on the PC console; a UTF-8 console gets the diamond.
TEST(LocalMode, ThePromptsDiamondShowsOnAUtf8Console) {
  Board board;
  board.configure(Line::StdioAnsi, completeConfig(board, ""));
  writeAliases(board, 0, "");
  harness::Process p;
  harness::RunOptions o;
  o.argv = {VELMO_PATH, board.path("DOOR.CFG"), "LOCAL"};
  o.cwd = board.root();
  o.utf8 = true;
  o.env = {{"LC_ALL", "C.UTF-8"}};
  ASSERT_TRUE(p.start(o));
  ASSERT_TRUE(p.waitForText(kNameShown));
  EXPECT_EQ("\u2666Running The Door in Local Mode", p.screen().row(1));
  EXPECT_EQ("\u2666" + kNameShown, p.screen().row(2));
  // The diamond replaces the control byte; it is not sent in addition to it.
  EXPECT_EQ(std::string::npos, p.output().find('\x04'));
  p.send("Pat Elmore\r");
  ASSERT_TRUE(mainScreenShown(p)) << p.output();
  p.send("q");
  EXPECT_EQ(0, p.wait());
}

TEST(LocalMode, NameIsCutTo35CharactersAndAnEmptyNameIsTheSysops) {
  struct Case {
    const char* typed;
    const char* address;
  } cases[] = {
      {"Pat Elmore", "pat.elmore@example.org"},
      {"Bartholomew Featherstonehaugh-Smythe III", "bartholomew.featherstonehaugh-smyth@example.org"},
      {"", "sam.sysop@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Board board;
    board.configure(Line::Local, completeConfig(board, ""));
    writeAliases(board, 0, "");
    harness::Process p;
    startDoor(p, board, Line::Local, c.typed);
    ASSERT_TRUE(mainScreenShown(p)) << p.screen().text();
    p.drain(200);
    EXPECT_EQ(c.address, p.screen().row(3));
    p.send("q");
    EXPECT_EQ(0, p.wait());
  }
}

TEST(ConfigurationLock, AStaleLockOnTheConfigurationIsTakenOverAndRemoved) {
  Board board;
  board.configure(Line::StdioAnsi, completeConfig(board, ""));
  writeAliases(board, 0, "");
  // The lock's name is the configuration's with its last letter replaced by X. No process holds
  // this one, so nothing but the door's own patience ends the wait.
  board.write("DOOR.CFX", "");
  harness::Process p;
  startDoor(p, board, Line::StdioAnsi);
  EXPECT_FALSE(p.waitForText(support::kMain, 3000)) << "the door waits for the lock first";
  EXPECT_TRUE(mainScreenShown(p)) << p.errors();
  // Checked while the door is still running, before q: the lock covers the reading of the
  // configuration, not the caller's whole stay.
  EXPECT_FALSE(board.exists("DOOR.CFX")) << "the lock is released after the kit read the file";
  p.send("q");
  EXPECT_EQ(0, p.wait());
}

TEST(ConfigurationLock, IsReleasedWhereItWasTakenWhenTheKitChangesToDoorDir) {
  Board board;
  ASSERT_EQ(0, ::mkdir(board.path("work").c_str(), 0755));
  std::vector<std::string> lines = completeConfig(board, "");
  // The door starts in the board's directory and moves to this one while it runs. A lock
  // remembered by its relative name would then be sought in "work" and stay behind where it was
  // made.
  lines.push_back("DoorDir " + board.path("work"));
  board.configure(Line::StdioAnsi, lines);
  writeAliases(board, 0, "");
  harness::Process p;
  harness::RunOptions o;
  o.argv = {VELMO_PATH, "DOOR.CFG"};  // named from the start directory
  o.cwd = board.root();
  o.pipes = true;
  ASSERT_TRUE(p.start(o));
  ASSERT_TRUE(mainScreenShown(p)) << p.errors();
  EXPECT_FALSE(board.exists("DOOR.CFX")) << "the lock stayed while the caller is in the door";
  p.send("q");
  EXPECT_EQ(0, p.wait());
}

TEST(ConfigurationLock, AKitThatCannotStartLeavesNoLockBehind) {
  Board board;
  board.configure(Line::StdioAnsi, completeConfig(board, ""));
  harness::writeFile(board.path("DOOR.SYS"), "");  // unreadable as a drop file
  ::unlink(board.path("DOOR.SYS").c_str());
  harness::Process p;
  harness::RunOptions o;
  o.argv = {VELMO_PATH, "DOOR.CFG"};
  o.cwd = board.root();
  o.pipes = true;
  o.env = {{"RA", ""}, {"QUICK", ""}, {"PCB", ""}, {"BBS", ""}};
  ASSERT_TRUE(p.start(o));
  // The same status as for an unusable caller name. By the time of the start no DOOR.SYS is left,
  // and the lock has to be gone although the door never reached a screen.
  EXPECT_EQ(10, p.wait(8000)) << "the kit's critical error";
  EXPECT_FALSE(board.exists("DOOR.CFX")) << "the next node would wait five seconds for it";
}

}  // namespace
