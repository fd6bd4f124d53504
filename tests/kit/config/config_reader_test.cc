/*
 * Checks how configuration text becomes settings, from single lines up to the values in force when
 * the door runs. Most tests go through readText(), which writes the text to a fresh temporary
 * file, reads it with kit::readConfiguration and keeps both the resulting Config and the pairs
 * given to the handler. The grammar cases compare those pairs, while the keyword cases look at the
 * Config. Number and time forms are tested directly on their parsers, and the last tests pass a
 * Config through kit::applyLateSettings.
 */
#include "kit/config/config_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/process.h"

namespace {

// Pins the length of the tail used in kTail44 below: the text has 24 characters (sizeof also
// counts the terminator, hence the -1), and 20 blanks make 44.
static_assert(sizeof("Domain  tail.example.com") - 1 + 20 == 44);

using Lines = std::vector<std::pair<std::string, std::string>>;

// Reads `content` as a configuration file and records what the door's
// keyword handler was given.
struct Reading {
  // handed keeps the calls in file order, repeated keywords included. rc is 1 when the file was
  // found and 0 when not; -1 means that nothing was read yet.
  kit::Config s;
  Lines handed;
  int rc = -1;
};

// The directory is removed on return, so the result holds copies and nothing in it may refer to
// the file. The handler captures r by reference, which holds because r lives beyond the call that
// uses it.
Reading readText(const std::string& content) {
  harness::TempDir dir;
  dir.write("velmo.cfg", content);
  Reading r;
  kit::ConfigFile file = kit::readConfiguration(
      dir.file("velmo.cfg"), [&r](const std::string& k, const std::string& v, kit::Config&) { r.handed.emplace_back(k, v); });
  r.rc = file.found ? 1 : 0;
  r.s = file.config;
  return r;
}

// file is a std::string and not a C string, so that a case can hold a NUL byte. name becomes part
// of the test's name, so it must be unique within the suite and use only letters, digits and
// underscores.
struct GrammarCase {
  const char* name;
  std::string file;
  Lines handed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GrammarCase. Without it a failure would show the raw bytes of the object.
void PrintTo(const GrammarCase& c, std::ostream* os) { *os << c.name; }

class Grammar : public ::testing::TestWithParam<GrammarCase> {};

// Whole lists are compared, so a missing, extra or reordered pair fails as well as a wrong value.
TEST_P(Grammar, HandsTheDoorKeywordAndValue) {
  const GrammarCase& c = GetParam();
  Reading r = readText(c.file);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.handed, c.handed);
}

// A 300-character line: its last 44 characters are a line of their own.
const std::string kTail44 = "Domain  tail.example.com" + std::string(20, ' ');
// 256 + 44 = 300 characters. LongLineReadInPieces expects the line to break after the 256th: the
// x's become a keyword cut to 32 letters with no value, and the tail is then read as a Domain line
// of its own.
const std::string k300 = std::string(256, 'x') + kTail44;

// NulEndsTheLine gives the length 22 explicitly, because building the string from the literal
// alone would stop at the NUL: 8 characters, the NUL, "b c", a line end, 8 more and a line end.
// The rest of that line is lost, but the next one is still read, whereas after Ctrl-Z (\x1a)
// nothing more is. A carriage return also cuts its line. The bytes \xe4 and \xe9 must pass
// unchanged, as only a to z are turned into capitals.
INSTANTIATE_TEST_SUITE_P(
    Lines, Grammar,
    ::testing::Values(
        GrammarCase{"ValueWithCommentAndBlanks", "Domain    yourbbs.com   ; the board's domain\r\n",
                    {{"DOMAIN", "yourbbs.com"}}},
        GrammarCase{"AnyCaseReachesUpperCased", "DOMAIN a\ndomain b\r\nDomain c\n",
                    {{"DOMAIN", "a"}, {"DOMAIN", "b"}, {"DOMAIN", "c"}}},
        GrammarCase{"EqualsSignIsPartOfKeyword", "Domain=yourbbs.com\n", {{"DOMAIN=YOURBBS.COM", ""}}},
        GrammarCase{"TabSeparates", "UUPath\t\t/bbs/uucp/\t\n", {{"UUPATH", "/bbs/uucp/"}}},
        GrammarCase{"InnerBlanksKeptTrailingLost", "SysOpName Pat  Elmore \n", {{"SYSOPNAME", "Pat  Elmore"}}},
        GrammarCase{"KeywordAlone", "  Domain\nLocalMode", {{"DOMAIN", ""}, {"LOCALMODE", ""}}},
        GrammarCase{"BlankAndCommentLinesSkipped", "\n   \n\t\n; only a comment\r\n  ;x\n", {}},
        GrammarCase{"CarriageReturnCutsTheLine", "Domain a\rb c\n", {{"DOMAIN", "a"}}},
        GrammarCase{"KeywordKeepsFirst32", std::string(40, 'k') + " v\n", {{std::string(32, 'K'), "v"}}},
        GrammarCase{"OnlyAtoZUpperCased", "\xe4kw\xe9_1 V\n", {{"\xe4KW\xe9_1", "V"}}},
        GrammarCase{"LongLineReadInPieces", k300 + "\n",
                    {{std::string(32, 'X'), ""}, {"DOMAIN", "tail.example.com"}}},
        GrammarCase{"NulEndsTheLine", std::string("Domain a\0b c\nUUPath d\n", 22), {{"DOMAIN", "a"}, {"UUPATH", "d"}}},
        GrammarCase{"AsTheSetupWritesIt",
                    "BBSDir              /bbs/node1/\r\nSystemName          The Example BBS\r\n"
                    "SysOpName           Pat Elmore\r\nDomain              yourbbs.com\r\n"
                    "MaxInAliases        5\r\nUUPath              /bbs/uucp/\r\n"
                    "USEENV              DO IT! ; Delete entire line to remove this\r\n",
                    {{"BBSDIR", "/bbs/node1/"},
                     {"SYSTEMNAME", "The Example BBS"},
                     {"SYSOPNAME", "Pat Elmore"},
                     {"DOMAIN", "yourbbs.com"},
                     {"MAXINALIASES", "5"},
                     {"UUPATH", "/bbs/uucp/"},
                     {"USEENV", "DO IT!"}}},
        GrammarCase{"CtrlZEndsTheText", "Domain a\n\x1aUUPath b\n", {{"DOMAIN", "a"}}},
        GrammarCase{"NoFinalLineEnd", "Domain a\nUUPath b", {{"DOMAIN", "a"}, {"UUPATH", "b"}}}),
    [](const ::testing::TestParamInfo<GrammarCase>& i) { return std::string(i.param.name); });

TEST(ReadConfiguration, MissingFileIsNoErrorAndChangesNothing) {
  harness::TempDir dir;
  int calls = 0;
  kit::ConfigFile file = kit::readConfiguration(dir.file("nothere.cfg"),
                                                [&calls](const std::string&, const std::string&, kit::Config&) { ++calls; });
  EXPECT_FALSE(file.found);
  EXPECT_EQ(calls, 0);
  // Comparing with a default Config covers its settings together, where single checks would name
  // only a few.
  EXPECT_EQ(file.config, kit::Config{});
}

}  // namespace

// --- Value forms -----------------------------------------------------------

struct IntCase {
  // Shared by the doorInteger and kitNumber suites, whose rules differ: "-12" is 12 for kitNumber,
  // while doorInteger keeps a minus sign.
  std::string value;
  int expected;
};

// Control characters would break the test names the runner lists.
std::string printable(const std::string& text) {
  std::string out;
  for (char c : text) out += (c >= ' ' && c < 127) ? c : '?';
  return out;
}

void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << printable(c.value) << '"'; }

class DoorIntegerForm : public ::testing::TestWithParam<IntCase> {};
TEST_P(DoorIntegerForm, Reads) { EXPECT_EQ(kit::doorInteger(GetParam().value), GetParam().expected); }
// Leading white space and one sign are accepted, then digits up to the first other character. "-
// 5" gives 0 because a blank follows the sign, and "x5" because no digit comes first. 2147483648
// is one above INT_MAX and is held there.
INSTANTIATE_TEST_SUITE_P(Values, DoorIntegerForm,
                         ::testing::Values(IntCase{"7", 7}, IntCase{"7x", 7}, IntCase{"abc", 0}, IntCase{"", 0},
                                           IntCase{" \t\r\n\v\f-12", -12}, IntCase{"+3", 3}, IntCase{"x5", 0},
                                           IntCase{"- 5", 0}, IntCase{"32767", 32767}, IntCase{"32768", 32768},
                                           // A large number stays large: held at the bound, never wrapped.
                                           IntCase{"65537", 65537}, IntCase{"70000", 70000}, IntCase{"-32769", -32769},
                                           IntCase{"2147483647", INT_MAX}, IntCase{"2147483648", INT_MAX},
                                           IntCase{"4294967297", INT_MAX}, IntCase{"99999999999", INT_MAX},
                                           IntCase{"-2147483648", INT_MIN}, IntCase{"-99999999999", INT_MIN}));

class KitNumberForm : public ::testing::TestWithParam<IntCase> {};
TEST_P(KitNumberForm, Reads) { EXPECT_EQ(kit::kitNumber(GetParam().value), GetParam().expected); }
// The first run of digits counts wherever it stands, so "node 4b" gives 4 and "1 2" gives 1, and a
// minus sign is passed over. The result wraps to a signed 16-bit number: 40000 becomes 40000 -
// 65536 = -25536, and 65536 becomes 0.
INSTANTIATE_TEST_SUITE_P(Values, KitNumberForm,
                         ::testing::Values(IntCase{"12", 12}, IntCase{"-12", 12}, IntCase{"node 4b", 4},
                                           IntCase{"none", 0}, IntCase{"", 0}, IntCase{"40000", 40000 - 65536},
                                           IntCase{"65536", 0}, IntCase{"1 2", 1}));

// Times are minutes after midnight: 09:30 is 9 * 60 + 30 = 570, and 17:45 is 1065.
struct RangeCase {
  std::string value;
  int start, end;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << '"' << printable(c.value) << '"'; }
class TimeRangeForm : public ::testing::TestWithParam<RangeCase> {};
TEST_P(TimeRangeForm, Reads) {
  // Both start at -1, which no case expects, so a result that kitTimeRange leaves unset cannot
  // pass for a 0.
  int start = -1, end = -1;
  kit::kitTimeRange(GetParam().value, start, end);
  EXPECT_EQ(start, GetParam().start);
  EXPECT_EQ(end, GetParam().end);
}
// Colon, point and comma all separate hours from minutes, and the minutes may be left out: "8 22"
// is 480 to 1320. Seconds are dropped, so 08:00:59 is still 480. A missing or unreadable time
// gives 0, as in "10:00", which reads as 600 and 0.
INSTANTIATE_TEST_SUITE_P(Values, TimeRangeForm,
                         ::testing::Values(RangeCase{"09:30 17:45", 570, 1065}, RangeCase{"9.30\t17,45", 570, 1065},
                                           RangeCase{"08:00:59 22:15:00", 480, 1335}, RangeCase{"8 22", 480, 1320},
                                           RangeCase{"00:00 23:59", 0, 1439}, RangeCase{"10:00", 600, 0},
                                           RangeCase{"", 0, 0}, RangeCase{"late early", 0, 0}));

// --- Every kit keyword's effect ----------------------------------------------

struct EffectCase {
  const char* name;
  std::string line;
  // A predicate instead of an expected value, so that one case can look at several settings, such
  // as a value and the flag that says it was set.
  std::function<bool(const kit::Config&)> holds;
};

void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.name; }

class KeywordEffect : public ::testing::TestWithParam<EffectCase> {};
// The predicate only answers yes or no, so the configuration line is added to the failure message.
TEST_P(KeywordEffect, SetsTheKitSetting) {
  Reading r = readText(GetParam().line + "\r\n");
  EXPECT_TRUE(GetParam().holds(r.s)) << GetParam().line;
  // The door hears of every kit keyword too.
  ASSERT_EQ(r.handed.size(), 1u);
}

using S = const kit::Config&;
// Longer than the 39 characters the SystemNameCut case expects to be kept.
const std::string k50(50, 'n');

// DisableLogging and LocalMode are switched on by the keyword alone, so "no" and "FALSE" still
// turn them on. SerialPort and PageDuration keep only the low byte: 257 - 256 = 1 and 300 - 256 =
// 44. MaximumDoorTime takes 1440, but 1441 gives 0. DoorDir loses one final slash unless the slash
// is the whole path. Paging hours are indexed from Sunday as 0 to Saturday as 6, and an unknown
// transport name gives Auto.
INSTANTIATE_TEST_SUITE_P(
    Keywords, KeywordEffect,
    ::testing::Values(
        EffectCase{"Node", "Node 7", [](S s) { return s.nodeSet && s.node == 7; }},
        EffectCase{"BBSDir", "bbsdir /srv/bbs/node1/with/a/path/far/longer/than/fifty/nine/characters/ok/",
                   [](S s) { return s.bbsDir == "/srv/bbs/node1/with/a/path/far/longer/than/fifty/nine/characters/ok/"; }},
        EffectCase{"DoorDir", "DoorDir /srv/doors/velmo/", [](S s) { return s.doorDir == "/srv/doors/velmo"; }},
        EffectCase{"DoorDirRoot", "DoorDir /", [](S s) { return s.doorDir == "/"; }},
        EffectCase{"DoorDirOneSlashOnly", "DoorDir /d//", [](S s) { return s.doorDir == "/d/"; }},
        EffectCase{"LogFileName", "LogFileName Velmo.Log", [](S s) { return s.logFileName == "Velmo.Log"; }},
        EffectCase{"DisableLogging", "DisableLogging no", [](S s) { return s.disableLogging; }},
        EffectCase{"Sunday", "SundayPagingHours 8:00 22:00",
                   [](S s) { return s.pagingHours[0].present && s.pagingHours[0].start == 480 && s.pagingHours[0].end == 1320; }},
        EffectCase{"Saturday", "SATURDAYPAGINGHOURS 10.15 11.30",
                   [](S s) { return s.pagingHours[6].present && s.pagingHours[6].start == 615 && !s.pagingHours[0].present; }},
        EffectCase{"Wednesday", "WednesdayPagingHours 1:00 2:00", [](S s) { return s.pagingHours[3].end == 120; }},
        EffectCase{"MaximumDoorTime", "MaximumDoorTime 30", [](S s) { return s.maximumDoorTime == 30; }},
        EffectCase{"MaximumDoorTimeTooLong", "MaximumDoorTime 1441", [](S s) { return s.maximumDoorTime == 0; }},
        EffectCase{"MaximumDoorTimeLongest", "MaximumDoorTime 1440", [](S s) { return s.maximumDoorTime == 1440; }},
        EffectCase{"SysopName", "SysOpName Pat  Elmore ",
                   [](S s) { return s.sysopNameSet && s.sysopName == "Pat  Elmore"; }},
        EffectCase{"SystemNameCut", "SystemName " + k50,
                   [](S s) { return s.systemNameSet && s.systemName == std::string(39, 'n'); }},
        EffectCase{"LockedBPS", "LockedBPS 115200", [](S s) { return s.lockedBps == 115200; }},
        EffectCase{"SerialPort", "SerialPort 257", [](S s) { return s.serialPortSet && s.serialPort == 1; }},
        EffectCase{"InactivityTimeout", "InactivityTimeout 120",
                   [](S s) { return s.inactivityTimeoutSet && s.inactivityTimeout == 120; }},
        EffectCase{"PageDuration", "PageDuration 300", [](S s) { return s.pageDurationSet && s.pageDuration == 44; }},
        EffectCase{"LocalModeFalse", "LocalMode FALSE", [](S s) { return s.localMode; }},
        EffectCase{"Telnet", "Telnet", [](S s) { return s.telnet; }},
        EffectCase{"TransportSocket", "Transport SOCKET", [](S s) { return s.transport == kit::TransportKind::Socket; }},
        EffectCase{"TransportStdio", "transport stdio", [](S s) { return s.transport == kit::TransportKind::Stdio; }},
        EffectCase{"TransportSerial", "Transport Serial", [](S s) { return s.transport == kit::TransportKind::Serial; }},
        EffectCase{"TransportOther", "Transport pigeon", [](S s) { return s.transport == kit::TransportKind::Auto; }},
        EffectCase{"UnknownChangesNothing", "Domain yourbbs.com",
                   [](S s) { return s.node == 1 && s.bbsDir.empty() && !s.localMode && s.customFileName.empty(); }}),
    [](const ::testing::TestParamInfo<EffectCase>& i) { return std::string(i.param.name); });

TEST(ReadConfiguration, LaterLineWinsAndHandlerSeesKitsValueApplied) {
  harness::TempDir dir;
  dir.write("velmo.cfg", "Node 2\nNode 5\n");
  // Records the node number at each call. A handler called before the kit's own step would see 1,
  // the default, and then 2; one called only after the whole file was read would see 5 both times.
  std::vector<int> nodeSeen;
  kit::ConfigFile file = kit::readConfiguration(
      dir.file("velmo.cfg"), [&](const std::string&, const std::string&, kit::Config& c) { nodeSeen.push_back(c.node); });
  ASSERT_TRUE(file.found);
  EXPECT_EQ(file.config.node, 5);
  // Called after the kit applied its own keyword.
  EXPECT_EQ(nodeSeen, (std::vector<int>{2, 5}));
}

// The keywords of DOS hardware and memory and the colours of the kit's own
// screens (there are none on Linux) are recognised and change nothing; the
// door's handler still hears of them.
class IgnoredKeyword : public ::testing::TestWithParam<std::string> {};
// Equality with a default Config catches a change to any setting it compares, and the single
// handed entry shows that the line still reached the door.
TEST_P(IgnoredKeyword, IsHandedOnAndChangesNothing) {
  Reading r = readText(GetParam() + "\r\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.s, kit::Config{}) << GetParam();
  ASSERT_EQ(r.handed.size(), 1u);
}

// The values include long texts and numbers above 255, which must have no effect either. The
// longest line, SwappingDir with 90 letters, is 102 characters, well below the 256 at which a line
// would be split and handed on twice.
INSTANTIATE_TEST_SUITE_P(
    DosEra, IgnoredKeyword,
    ::testing::Values("SwappingDisable", "SwappingNoEMS", "SwappingDir " + std::string(90, 'd'),
                      "ChatUserColour bright yellow on blue", "FileListOfflineColour red",
                      "PagePromptColour flashing white", "PopupMenuHighKeyColour cyan black",
                      "Personality " + std::string(40, 'p'), "NoFossil", "nofifo", "FIFOTriggerSize 14",
                      "PortAddress 2F8", "PortIRQ 260", "ReceiveBuffer 4096", "TransmitBuffer 1024"));

TEST(ReadConfiguration, CustomFileLinesFollowTheirName) {
  harness::TempDir dir;
  dir.write("my.drp", "Pat\n");
  // Order matters here. The first CustomFileLine comes before any name and is dropped. The later
  // lines are added in order, each as its first word in capitals, so "MinutesLeft extra" becomes
  // MINUTESLEFT. The second CustomFileName leaves the first in force, unlike Node, where the later
  // line wins, and does not clear the lines collected so far.
  Reading r = readText("CustomFileLine Ignore\nCustomFileName " + dir.file("my.drp") +
                       "\nCustomFileLine userfirstname\nCustomFileLine MinutesLeft extra\nCustomFileName other\n"
                       "CustomFileLine ansi\n");
  EXPECT_EQ(r.s.customFileName, dir.file("my.drp"));
  EXPECT_EQ(r.s.customFileLines, (std::vector<std::string>{"USERFIRSTNAME", "MINUTESLEFT", "ANSI"}));
}

TEST(ReadConfiguration, DefaultNameAndRetryInCurrentDirectory) {
  harness::TempDir dir;
  dir.write("door.cfg", "Node 4\n");
  dir.write("VELMO.CFG", "Node 9\n");
  // With a null buffer getcwd allocates the result itself, which is why it is freed below.
  char* old = ::getcwd(nullptr, 0);
  // The working directory belongs to the whole process, so all three reads are done before going
  // back and the checks come after. Otherwise later tests would run in a directory that has been
  // removed.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  // An empty name stands for door.cfg in the current directory.
  kit::ConfigFile byDefault = kit::readConfiguration("");
  // The directory does not exist, so the file name alone, VELMO.CFG, is tried in the current
  // directory.
  kit::ConfigFile elsewhere = kit::readConfiguration("/no/such/board/node1/VELMO.CFG");
  kit::ConfigFile otherCase = kit::readConfiguration("/no/such/board/node1/velmo.cfg");
  ASSERT_EQ(::chdir(old), 0);
  ::free(old);
  EXPECT_TRUE(byDefault.found);
  EXPECT_EQ(byDefault.config.node, 4);
  EXPECT_TRUE(elsewhere.found);
  EXPECT_EQ(elsewhere.config.node, 9);
  // The file name keeps its case on Linux.
  EXPECT_FALSE(otherCase.found);
}

TEST(ReadConfiguration, DirectoryIsNotAFile) {
  harness::TempDir dir;
  // Linux lets a directory be opened for reading, so a successful open alone does not prove that
  // there is a file.
  EXPECT_FALSE(kit::readConfiguration(dir.path()).found);
}

// --- Late settings -------------------------------------------------------------

TEST(ApplyLateSettings, TodaysPagingHoursAndConfiguredNamesWin) {
  // Hours are set for two days only, so the calls below can show one day with hours and one
  // without. There is no SystemName line, which leaves that name to the value set beforehand.
  Reading r = readText(
      "MondayPagingHours 9:00 17:00\nFridayPagingHours 20:00 23:30\nSysopName Pat Elmore\n"
      "InactivityTimeout 90\nPageDuration 12\n");
  kit::KitSettings s;
  s.config = r.s;
  s.sysopName = "From Drop";
  s.systemName = "Drop Board";
  // Day 5 is Friday, counted from Sunday as 0, so its hours apply and not Monday's: 20:00 is 1200
  // and 23:30 is 1410. The configured sysop name replaces "From Drop", while "Drop Board" stays.
  kit::applyLateSettings(s, 5);
  EXPECT_TRUE(s.pagingHoursToday);
  EXPECT_EQ(s.pageStart, 1200);
  EXPECT_EQ(s.pageEnd, 1410);
  EXPECT_EQ(s.sysopName, "Pat Elmore");
  EXPECT_EQ(s.systemName, "Drop Board");
  EXPECT_EQ(s.inactivityTimeout, 90);
  EXPECT_EQ(s.config.pageDuration, 12);

  kit::KitSettings sunday;
  sunday.config = r.s;
  // Day 0, Sunday, has no line in the text, so no paging hours are in force.
  kit::applyLateSettings(sunday, 0);
  EXPECT_FALSE(sunday.pagingHoursToday);
}

TEST(ApplyLateSettings, InactivityTimeoutZeroOrNegativeKeepsTheDefault) {
  for (const char* value : {"0", "40000", "65536"}) {
    // The first line sets 60, so the test also shows that the later line replaces it instead of
    // being skipped. By kitNumber's rule 40000 reads as -25536 and 65536 as 0, so none of the
    // three values is positive and the timeout stays 0.
    Reading r = readText(std::string("InactivityTimeout 60\nInactivityTimeout ") + value + "\n");
    kit::KitSettings s;
    s.config = r.s;
    kit::applyLateSettings(s, 1);
    EXPECT_EQ(s.inactivityTimeout, 0) << value;
  }
}
