// The tables made from the alias files, byte for byte, with a stand-in for
// the mail system's compiler; how a rebuild uses locks, modes and times.

#include "door/mail/mail_maps.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/alias/name_rules.h"
#include "door/mail/run_command.h"
#include "tests/harness/process.h"

using namespace velmo;

namespace {

// A compiler stand-in: copies the table's text to TABLE.db (so the test can
// see what was compiled), after noting its arguments and which locks stood
// while it ran.
constexpr const char* kFakePostmap =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "printf '%s\\n' \"$@\" >> \"$dir/args\"\n"
    "for last; do :; done\n"
    "table=${last#hash:}\n"
    "maps=$(dirname \"$table\")\n"
    "for lock in \"$maps/MAILMAPX\" \"$dir/ALIAS.IX\" \"$dir/ALIAS.OUX\"; do\n"
    "  [ -e \"$lock\" ] && echo \"lock $lock\" >> \"$dir/locks\"\n"
    "done\n"
    "cp \"$table\" \"$table.db\"\n";

struct Board {
  harness::TempDir dir;
  MailMapSettings settings;
  // Whatever reaches settings.log, in order: the findings of a rebuild and the lines the compiler
  // prints.
  std::vector<std::string> logged;

  // Leaves the alias files unwritten, so a test calls files() before it rebuilds; a missing alias
  // file makes the rebuild fail.
  Board() {
    ::mkdir(dir.file("maps").c_str(), 0755);
    dir.write("postmap", kFakePostmap);
    ::chmod(dir.file("postmap").c_str(), 0755);
    setMailMapAliasPaths(settings, dir.path() + "/");
    settings.domain = "bbs.example";
    settings.mapsDir = dir.file("maps") + "/";
    settings.postmapCommand = dir.file("postmap");
    // The hook holds the address of this Board. A copied or moved Board would go on logging into
    // the first one, so each test builds its own in place.
    settings.log = [this](std::string_view line) { logged.emplace_back(line); };
  }
  // Replaces both files whole and as given: line breaks, blanks and a Ctrl-Z are part of what the
  // cases test.
  void files(std::string_view in, std::string_view out) {
    dir.write("ALIAS.IN", in);
    dir.write("ALIAS.OUT", out);
  }
  std::string map(const std::string& name) const { return dir.read("maps/" + name); }
};

// A MapFinding cut down to what a table of cases can state beforehand. The full path differs with
// each temporary directory, so only which of the two files it was is kept.
struct Finding {
  bool in;  // ALIAS.IN, else ALIAS.OUT
  // Counted from 1 with blank lines included: in "\r\n   \r\npatty\r\n" the faulty line is 3.
  long line;
  MapFault fault;
  bool operator==(const Finding&) const = default;
};

// One pair of alias files and all that a rebuild must make of it. Findings are listed with those
// of ALIAS.IN first, then those of ALIAS.OUT, each by rising line number, because the test
// compares the order too.
struct MapCase {
  const char* name;
  const char* beforeName;
  std::string in, out;
  std::string virtualText, canonicalText;
  std::vector<Finding> findings;
};

// Lets gtest print a mismatch readably, as in "IN:3:" followed by the fault's number, instead of
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const Finding& f) {
  return os << (f.in ? "IN" : "OUT") << ":" << f.line << ":" << static_cast<int>(f.fault);
}

// A virtual line reads "address mailed to, address delivered to"; a canonical line reads "caller's
// own address, address shown outside". These strings must stay above kPatVirtual and kCases, which
// are built from them at start-up in the order of definition.
const std::string kPatIn = "patty@bbs.example pat.elmore@bbs.example\n";
const std::string kPatOut = "pat.elmore@bbs.example pat.out@bbs.example\n";
// Pat's incoming alias and the reply route of the outgoing one, by name.
const std::string kPatVirtual = "pat.out@bbs.example pat.elmore@bbs.example\n" + kPatIn;

// The virtual table holds the incoming aliases and, for each outgoing alias, a route back to its
// user, sorted together by name. "patty,pat.elmore" with "pat.elmore,pat.out" thus gives two
// virtual lines, pat.out before patty since "." sorts before "t", and one canonical line. Literals
// such as "\x1a" "evil" are split because the "e" would otherwise be read as one more hex digit.
const MapCase kCases[] = {
    {"OneLineEach", "", "patty,pat.elmore\r\n", "pat.elmore,pat.out\r\n", kPatVirtual, kPatOut, {}},
    {"BeforeNameOnBothAddresses", "bbs.", "patty,pat.elmore\r\n", "pat.elmore,pat.out\r\n",
     "bbs.pat.out@bbs.example bbs.pat.elmore@bbs.example\n"
     "bbs.patty@bbs.example bbs.pat.elmore@bbs.example\n",
     "bbs.pat.elmore@bbs.example bbs.pat.out@bbs.example\n", {}},
    {"LfCrLfAndNoLastBreak", "", "patty,pat.elmore\nbob,bob.smith\r\nbobby,bob.smith",
     "pat.elmore,pat.out\nbob.smith,bob.out",
     "bob@bbs.example bob.smith@bbs.example\nbob.out@bbs.example bob.smith@bbs.example\n"
     "bobby@bbs.example bob.smith@bbs.example\n" + kPatVirtual,
     "bob.smith@bbs.example bob.out@bbs.example\n" + kPatOut, {}},
    {"HandEditedBlanksAndCase", "", " PATTY , Pat.Elmore \r\n\tpatty2\t,pat.elmore\r\n",
     "PAT.ELMORE ,  Pat.Out\r\n", kPatVirtual + "patty2@bbs.example pat.elmore@bbs.example\n",
     kPatOut, {}},
    {"BlankLinesKeepTheirNumbers", "", "\r\n   \r\npatty\r\npatty,pat.elmore\r\n",
     "\n\npat.elmore,pat.out\n", kPatVirtual, kPatOut, {{true, 3, MapFault::NoComma}}},
    {"RefusedAliases", "",
     "pat ty,pat.elmore\r\npat@x,pat.elmore\r\n.pat,pat.elmore\r\npa..t,pat.elmore\r\n"
     ",pat.elmore\r\npat!x,pat.elmore\r\npatty,pat.elmore\r\n",
     "pat.elmore,pat.\r\nsam.reed,\r\nsam.reed,s`am\r\n", kPatIn, "",
     {{true, 1, MapFault::BadAlias}, {true, 2, MapFault::BadAlias}, {true, 3, MapFault::BadAlias},
      {true, 4, MapFault::BadAlias}, {true, 5, MapFault::BadAlias}, {true, 6, MapFault::BadAlias},
      {false, 1, MapFault::BadAlias}, {false, 2, MapFault::BadAlias},
      {false, 3, MapFault::BadAlias}}},
    {"RefusedUsers", "",
     "patty,pat elmore\r\npatty,a,b\r\npatty,\r\npatty,pat.elmore\r\npat2,-pat\r\npat3,'.'\r\n"
     "pat4,pat\"x\r\npat5,s`am\r\n",
     "pat elmore,pat.out\r\npat.elmore,pat.out\r\n..,nobody.out\r\n", kPatVirtual, kPatOut,
     {{true, 1, MapFault::BadUser}, {true, 2, MapFault::BadUser}, {true, 3, MapFault::BadUser},
      {true, 5, MapFault::BadUser}, {true, 6, MapFault::BadUser}, {true, 7, MapFault::BadUser},
      {true, 8, MapFault::BadUser}, {false, 1, MapFault::BadUser}, {false, 3, MapFault::BadUser}}},
    // Default names hold what the door builds from a caller's name: the
    // apostrophe routes as it is; a name part with a period first, last or
    // doubled only in quotes, the form Postfix looks it up in.
    {"DefaultNamesTheDoorBuilds", "",
     "oneil.in,pat.o'neil\r\nelmore.in,elmore..pat\r\nlead.in,.lead\r\n",
     "pat.o'neil,oneil.out\r\nelmore..pat,elmore.out\r\nlead.,lead.out\r\n",
     "elmore.in@bbs.example \"elmore..pat\"@bbs.example\n"
     "elmore.out@bbs.example \"elmore..pat\"@bbs.example\n"
     "lead.in@bbs.example \".lead\"@bbs.example\n"
     "lead.out@bbs.example \"lead.\"@bbs.example\n"
     "oneil.in@bbs.example pat.o'neil@bbs.example\n"
     "oneil.out@bbs.example pat.o'neil@bbs.example\n",
     "\"elmore..pat\"@bbs.example elmore.out@bbs.example\n"
     "\"lead.\"@bbs.example lead.out@bbs.example\n"
     "pat.o'neil@bbs.example oneil.out@bbs.example\n", {}},
    {"BeforeNameQuotedWithTheName", "bbs.", "lead.in,.lead\r\n", "o'neil,oneil.out\r\n",
     "bbs.lead.in@bbs.example \"bbs..lead\"@bbs.example\n"
     "bbs.oneil.out@bbs.example bbs.o'neil@bbs.example\n",
     "bbs.o'neil@bbs.example bbs.oneil.out@bbs.example\n", {}},
    {"FirstValidLineForAKeyWins", "",
     "bad alias,sam.reed\r\npatty,pat.elmore\r\nPATTY,sam.reed\r\npatty,pat.elmore\r\n",
     "pat.elmore,pat.out\r\npat.elmore,pat.other\r\nPat.Elmore,pat.out\r\n", kPatVirtual, kPatOut,
     {{true, 1, MapFault::BadAlias}, {true, 3, MapFault::DoubleKey},
      {true, 4, MapFault::DoubleKey}, {false, 2, MapFault::DoubleKey},
      {false, 3, MapFault::DoubleKey}}},
    {"TextAfterCtrlZIsNotRead", "", "patty,pat.elmore\r\n\x1a" "evil,pat.elmore\r\n",
     "pat.elmore,pat.out\x1a\r\nsam.reed,sam\r\n", kPatVirtual, kPatOut, {}},
    // An alias that is another caller's default name (any line's user field,
    // in either file, even of a line left out) would take that caller's mail
    // or let mail pass as that caller; a caller's own name is no theft.
    {"AliasThatIsAnotherCallersName", "",
     "sam.reed,pat.elmore\r\npat.elmore,pat.elmore\r\nbad alias,bob.smith\r\n"
     "BOB.SMITH,pat.elmore\r\npatty,pat.elmore\r\n",
     "sam.reed,SAM.OUT\r\npat.elmore,Sam.Reed\r\n",
     "pat.elmore@bbs.example pat.elmore@bbs.example\n" + kPatIn +
         "sam.out@bbs.example sam.reed@bbs.example\n",
     "sam.reed@bbs.example sam.out@bbs.example\n",
     {{true, 1, MapFault::TakenName}, {true, 3, MapFault::BadAlias},
      {true, 4, MapFault::TakenName}, {false, 2, MapFault::TakenName}}},
    {"EmptyFilesGiveEmptyTables", "", "", "", "", "", {}},
    {"OneUserManyAliasesSortedByName", "", "zed,pat.elmore\r\nann,pat.elmore\r\n", "",
     "ann@bbs.example pat.elmore@bbs.example\nzed@bbs.example pat.elmore@bbs.example\n", "", {}},
    // An outgoing alias that is also the caller's own incoming alias routes
    // once; one that another caller's incoming alias routes sends, but its
    // replies go where the incoming alias says.
    {"ReplyRoutesAnAddressOnce", "", "pat.out,pat.elmore\r\nsam.out,pat.elmore\r\n",
     "pat.elmore,pat.out\r\nsam.reed,sam.out\r\n",
     "pat.out@bbs.example pat.elmore@bbs.example\nsam.out@bbs.example pat.elmore@bbs.example\n",
     "pat.elmore@bbs.example pat.out@bbs.example\nsam.reed@bbs.example sam.out@bbs.example\n",
     {{false, 2, MapFault::ReplyTaken}}},
};

// Holds nothing: each case makes its own Board, so no file or log line passes from one case to the
// next.
class MapCases : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapCases, TablesAreWrittenByteForByte) {
  const MapCase& c = GetParam();
  Board board;
  board.settings.beforeName = c.beforeName;
  board.files(c.in, c.out);
  MailMapReport report;
  std::string err;
  // A failed rebuild ends the case here with its reason, since comparing tables that were not
  // written would only add noise.
  ASSERT_TRUE(rebuildMailMaps(board.settings, &report, &err)) << err;
  EXPECT_EQ(board.map("virtual"), c.virtualText);
  EXPECT_EQ(board.map("sender_canonical"), c.canonicalText);
  // What the compiler was given is what was written.
  EXPECT_EQ(board.map("virtual.db"), c.virtualText);
  EXPECT_EQ(board.map("sender_canonical.db"), c.canonicalText);
  std::vector<Finding> got;
  for (const MapFinding& f : report.findings) {
    // Comparing with aliasIn alone would take a wrong path for ALIAS.OUT, so the next check
    // demands that the path is one of the two.
    got.push_back({f.file == board.settings.aliasIn, f.line, f.fault});
    EXPECT_TRUE(f.file == board.settings.aliasIn || f.file == board.settings.aliasOut) << f.file;
  }
  EXPECT_EQ(got, c.findings);
  // Every finding reaches the log as well.
  for (const MapFinding& f : report.findings)
    EXPECT_NE(std::find(board.logged.begin(), board.logged.end(), f.describe()), board.logged.end())
        << f.describe();
  // Each entry ends in one newline, so newlines count entries: kPatVirtual has two, and
  // report.virtualLines must be 2.
  long virtualLines = std::count(c.virtualText.begin(), c.virtualText.end(), '\n');
  long canonicalLines = std::count(c.canonicalText.begin(), c.canonicalText.end(), '\n');
  EXPECT_EQ(report.virtualLines, virtualLines);
  EXPECT_EQ(report.canonicalLines, canonicalLines);
  // The alias files are read, never changed.
  EXPECT_EQ(board.dir.read("ALIAS.IN"), c.in);
  EXPECT_EQ(board.dir.read("ALIAS.OUT"), c.out);
}

// The case's name becomes part of the test's name. gtest takes only letters, digits and
// underscores there and wants each name once, so a new case needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Lines, MapCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rule this all rests on: whatever default name the door builds from a
// caller's name, and whatever alias it accepts, the tables route.
TEST(MailMaps, EveryDefaultNameTheDoorBuildsIsRouted) {
  // Awkward names on purpose: apostrophes, a comma, blanks at either end, a leading hyphen, a
  // period after blanks and a byte outside ASCII. They must give different default names, as a
  // repeat would come back as a DoubleKey finding. The last literal is split because "b" and "e"
  // are hex digits and would join the escape.
  const char* callers[] = {"Pat O'Neil", "Elmore, Pat", "Pat Elmore", " Pat", "Pat ", "O'Neil,",
                           "'Pat'", "Jean-Luc O'Neil", "-f Pat", "Pat  .Elmore", "\x8e" "bel"};
  Board board;
  std::string in, out;
  // Each table's lines by the name looked up, the order they are written in.
  std::map<std::string, std::string> virtualLines, canonicalLines;
  int n = 0;
  for (const char* caller : callers) {
    const std::string user = buildDefaultName(caller);
    // Checked before the rebuild, so that a name the door itself would not use shows up here by
    // caller and not as a line missing from a long table.
    ASSERT_TRUE(usableDefaultName(user)) << caller;
    // The first initialiser raises n and the second reads the new value, so the first caller gets
    // in1 and out1, the second in2 and out2.
    const std::string alias = "in" + std::to_string(++n), outAlias = "out" + std::to_string(n);
    ASSERT_EQ(aliasNameFault(alias), NameFault::None);
    in += alias + "," + user + "\r\n";
    // The fields stand the other way round from ALIAS.IN: the user comes first, the alias second.
    out += user + "," + outAlias + "\r\n";
    // Keyed by the bare name, because sorting finished lines would give another order: "in1" comes
    // before "in10", but "in10@" comes before "in1@", since "0" sorts below "@". Eleven callers
    // are enough to meet this.
    virtualLines[alias] = alias + "@bbs.example " + postfixAddress(user + "@bbs.example") + "\n";
    // The reply route: mail to the outgoing alias must come back to its user, so it belongs in the
    // virtual table as well.
    virtualLines[outAlias] = outAlias + "@bbs.example " + postfixAddress(user + "@bbs.example") + "\n";
    canonicalLines[user] = postfixAddress(user + "@bbs.example") + " " + outAlias + "@bbs.example\n";
  }
  std::string virtualText, canonicalText;
  for (const auto& [name, line] : virtualLines) virtualText += line;
  for (const auto& [name, line] : canonicalLines) canonicalText += line;
  board.files(in, out);
  MailMapReport report;
  std::string err;
  ASSERT_TRUE(rebuildMailMaps(board.settings, &report, &err)) << err;
  // No line may be left out. ADD_FAILURE does not stop the test, so every dropped name is shown in
  // one run.
  for (const MapFinding& f : report.findings) ADD_FAILURE() << f.describe();
  EXPECT_EQ(board.map("virtual"), virtualText);
  EXPECT_EQ(board.map("sender_canonical"), canonicalText);
}

// The name part is all before the last "@". It is quoted when a period stands first, last or
// doubled, or when it holds a character such as a blank, a quote or an "@"; within the quotes a
// quote or backslash gets a backslash before it. So a"b\c becomes "a\"b\\c". Text with no "@"
// comes back unchanged.
TEST(MailMaps, PostfixQuotesOnlyANamePartThatIsNoDotAtom) {
  struct Case {
    const char* address;
    const char* expected;
  } cases[] = {
      {"pat.elmore@bbs.example", "pat.elmore@bbs.example"},
      {"pat.o'neil@bbs.example", "pat.o'neil@bbs.example"},
      {"a-b_c+d@bbs.example", "a-b_c+d@bbs.example"},
      {"elmore..pat@bbs.example", "\"elmore..pat\"@bbs.example"},
      {".lead@bbs.example", "\".lead\"@bbs.example"},
      {"trail.@bbs.example", "\"trail.\"@bbs.example"},
      {"a b@x", "\"a b\"@x"},
      {"a\"b\\c@x", "\"a\\\"b\\\\c\"@x"},
      {"a@b@x", "\"a@b\"@x"},  // the last "@" starts the domain
      {"no-domain", "no-domain"},
  };
  for (const Case& c : cases) EXPECT_EQ(postfixAddress(c.address), c.expected) << c.address;
}

// The routes behind the tables, before they are sorted or written: each must say what it routes
// and which line of which file it came from.
TEST(MailRoutes, EachRouteNamesItsWayFileAndLine) {
  Board board;
  // Set to show that keys and values are kept without the prefix; only address() adds it, together
  // with the domain.
  board.settings.beforeName = "bbs.";
  board.files("\r\nPATTY,Pat.Elmore\r\nbad alias,pat.elmore\r\nann,pat.elmore\r\n",
              "pat.elmore,pat.out\r\n");
  MailRoutes routes;
  std::string err;
  ASSERT_TRUE(findMailRoutes(board.settings, routes, &err)) << err;
  struct Expected {
    RouteKind kind;
    const char* key;
    const char* value;
    bool in;
    long line;
  } expected[] = {{RouteKind::Incoming, "patty", "pat.elmore", true, 2},
                  {RouteKind::Incoming, "ann", "pat.elmore", true, 4},
                  {RouteKind::Outgoing, "pat.elmore", "pat.out", false, 1},
                  {RouteKind::Reply, "pat.out", "pat.elmore", false, 1},
                  {RouteKind::Mailbox, "pat.elmore", "pat.elmore", true, 2}};
  // Must stop the test on a mismatch: the loop below indexes expected by the number of routes and
  // would read past its end.
  ASSERT_EQ(routes.size(), std::size(expected));
  std::size_t i = 0;
  for (const MailRoute& r : routes) {
    // The index moves on here, so the numbers printed by the checks below count from 1.
    const Expected& e = expected[i++];
    EXPECT_EQ(r.kind, e.kind) << i;
    EXPECT_EQ(r.key, e.key) << i;
    EXPECT_EQ(r.value, e.value) << i;
    EXPECT_EQ(r.file, e.in ? board.settings.aliasIn : board.settings.aliasOut) << i;
    EXPECT_EQ(r.line, e.line) << i;
  }
  EXPECT_EQ(routes.count(RouteKind::Incoming), 2);
  EXPECT_EQ(routes.count(RouteKind::Outgoing), 1);
  EXPECT_EQ(routes.count(RouteKind::Reply), 1);
  EXPECT_EQ(routes.count(RouteKind::Mailbox), 1);
  EXPECT_EQ(routes.address(routes[0].key), "bbs.patty@bbs.example");
  // Stops the test unless there is exactly one finding, as the next lines read element 0.
  ASSERT_EQ(routes.findings().size(), 1u);
  EXPECT_EQ(routes.findings()[0].fault, MapFault::BadAlias);
  EXPECT_EQ(routes.findings()[0].line, 3);
  // Finding the routes writes nothing and leaves no lock behind.
  EXPECT_FALSE(board.dir.exists("maps/virtual"));
  EXPECT_FALSE(board.dir.exists("ALIAS.IX"));
  EXPECT_FALSE(board.dir.exists("ALIAS.OUX"));
}

TEST(MailRoutes, AnUnreadableFileGivesNoRoutes) {
  Board board;
  // ALIAS.IN holds a good line, so an empty result shows that routes from the readable file are
  // not handed out alone.
  board.files("patty,pat.elmore\r\n", "");
  ::unlink(board.settings.aliasOut.c_str());
  MailRoutes routes;
  std::string err;
  EXPECT_FALSE(findMailRoutes(board.settings, routes, &err));
  EXPECT_NE(err.find("ALIAS.OUT: no such file"), std::string::npos) << err;
  EXPECT_TRUE(routes.empty());
  EXPECT_TRUE(routes.findings().empty());
}

// Pins the wording a sysop sees: path, line number, reason, then the line's own text.
TEST(MailMaps, FindingNamesFileLineAndText) {
  Board board;
  board.files("patty\r\n", "");
  MailMapReport report;
  // A faulty line is reported and left out, but it does not fail the rebuild.
  ASSERT_TRUE(rebuildMailMaps(board.settings, &report, nullptr));
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(report.findings[0].describe(),
            board.settings.aliasIn + " line 1: no comma, left out: patty");
}

TEST(MailMaps, CompilerGetsItsWordsThenTheTable) {
  Board board;
  board.files("patty,pat.elmore\r\n", "pat.elmore,pat.out\r\n");
  // A leading blank, a double blank, a tab and a trailing blank: none of them may turn into an
  // empty argument.
  board.settings.postmapCommand = " " + board.dir.file("postmap") + "  -c\t/etc/board ";
  ASSERT_TRUE(rebuildMailMaps(board.settings, nullptr, nullptr));
  EXPECT_EQ(board.dir.read("args"), "-c\n/etc/board\nhash:" + board.settings.mapsDir +
                                        "virtual\n-c\n/etc/board\nhash:" +
                                        board.settings.mapsDir + "sender_canonical\n");
}

TEST(MailMaps, CompilerRunsUnderTheMapsLockOnlyAndNoLockIsLeft) {
  Board board;
  board.files("patty,pat.elmore\r\n", "pat.elmore,pat.out\r\n");
  ASSERT_TRUE(rebuildMailMaps(board.settings, nullptr, nullptr));
  // The alias files are free again while the (slow) compiler runs.
  EXPECT_EQ(board.dir.read("locks"), "lock " + board.settings.mapsDir + "MAILMAPX\nlock " +
                                         board.settings.mapsDir + "MAILMAPX\n");
  EXPECT_FALSE(board.dir.exists("maps/MAILMAPX"));
  EXPECT_FALSE(board.dir.exists("ALIAS.IX"));
  EXPECT_FALSE(board.dir.exists("ALIAS.OUX"));
  EXPECT_FALSE(board.dir.exists("maps/virtual.tmp"));
}

TEST(MailMaps, CompilerOutputAndFailureReachTheLog) {
  Board board;
  board.files("patty,pat.elmore\r\n", "");
  // Writes one line to each output stream and then fails, so the test covers both streams and the
  // exit status.
  board.dir.write("failing", "#!/bin/sh\necho 'first line'\necho 'fatal: no such table' >&2\nexit 3\n");
  ::chmod(board.dir.file("failing").c_str(), 0755);
  board.settings.postmapCommand = board.dir.file("failing");
  std::string err;
  EXPECT_FALSE(rebuildMailMaps(board.settings, nullptr, &err));
  EXPECT_NE(err.find("exited with status 3"), std::string::npos) << err;
  // Each line appears once though there are two tables: after the first one fails, the compiler is
  // not run for the second.
  EXPECT_EQ(board.logged, (std::vector<std::string>{"first line", "fatal: no such table"}));
  // The text is new but no table was compiled from it: the check sees that.
  std::string why;
  EXPECT_TRUE(mailMapsOutOfDate(board.settings, &why));
  EXPECT_NE(why.find(".db is missing"), std::string::npos) << why;
}

TEST(MailMaps, MissingCompilerIsAnError) {
  Board board;
  // Empty alias files are valid input, which leaves the compiler as the one thing that can fail.
  board.files("", "");
  board.settings.postmapCommand = board.dir.file("no-such-postmap");
  std::string err;
  EXPECT_FALSE(rebuildMailMaps(board.settings, nullptr, &err));
  EXPECT_NE(err.find("cannot run " + board.dir.file("no-such-postmap") + ": no such program"), std::string::npos)
      << err;
  // Blanks alone give no word to run, which has a message of its own rather than "no such
  // program".
  board.settings.postmapCommand = "  ";
  EXPECT_FALSE(rebuildMailMaps(board.settings, nullptr, &err));
  EXPECT_NE(err.find("PostmapCommand is empty"), std::string::npos) << err;
}

// The one wording of a program that runs nothing, the sysop's check's and
// every run's: by its path, or not in any directory looked in.
TEST(RunCommand, AProgramNotFoundIsNamedWithWhereItWasLookedFor) {
  // The second text is built from kSystemProgramDirs, so it follows the constant if the list of
  // directories changes.
  const struct {
    std::string name, said;
  } cases[] = {
      {"/nonexistent/postmap", "/nonexistent/postmap: no such program"},
      {"no-such-postmap", std::string("no-such-postmap: no such program in PATH or ") + kSystemProgramDirs},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(programNotFound(c.name), c.said);
    std::string err;
    EXPECT_FALSE(runCommand({{c.name}, {}}, nullptr, &err)) << c.name;
    // The whole text is compared, so a run adds "cannot run " and nothing else to what
    // programNotFound() says.
    EXPECT_EQ(err, "cannot run " + c.said);
  }
}

TEST(MailMaps, UnreadableAliasFileLeavesBothTablesAsTheyWere) {
  Board board;
  board.files("patty,pat.elmore\r\n", "pat.elmore,pat.out\r\n");
  ASSERT_TRUE(rebuildMailMaps(board.settings, nullptr, nullptr));
  // A valid new route in the file that can still be read. If the virtual table were written before
  // ALIAS.OUT is opened, bobby would show up in it.
  board.dir.write("ALIAS.IN", "bobby,bob.smith\r\n");
  ::unlink(board.settings.aliasOut.c_str());
  std::string err;
  EXPECT_FALSE(rebuildMailMaps(board.settings, nullptr, &err));
  EXPECT_NE(err.find("ALIAS.OUT: no such file"), std::string::npos) << err;
  EXPECT_EQ(board.map("virtual"), kPatVirtual);
  EXPECT_EQ(board.map("sender_canonical"), kPatOut);
}

TEST(MailMaps, DomainAndBeforeNameMustFitAnAddress) {
  // Empty, a blank, a leading period, a doubled period and an "@". Each gets a fresh Board, so a
  // table found in maps/ can only come from that domain.
  for (const char* domain : {"", "bbs example", ".bbs.example", "bbs..example", "a@b"}) {
    Board board;
    board.files("patty,pat.elmore\r\n", "");
    board.settings.domain = domain;
    std::string err;
    EXPECT_FALSE(rebuildMailMaps(board.settings, nullptr, &err)) << domain;
    EXPECT_NE(err.find("Domain"), std::string::npos) << err;
    EXPECT_FALSE(board.dir.exists("maps/virtual")) << domain;
  }
  // BeforeName is put straight before the name, so one period at its end, as in "bbs.", is fine
  // and gives bbs.patty; a leading or doubled one is refused.
  for (const char* before : {".x", "a b", "x..", "a@"}) {
    Board board;
    board.files("patty,pat.elmore\r\n", "");
    board.settings.beforeName = before;
    std::string err;
    EXPECT_FALSE(rebuildMailMaps(board.settings, nullptr, &err)) << before;
    EXPECT_NE(err.find("BeforeName"), std::string::npos) << err;
  }
}

TEST(MailMaps, NoMapsDirectoryIsAnError) {
  Board board;
  board.files("", "");
  board.settings.mapsDir.clear();
  std::string err;
  EXPECT_FALSE(rebuildMailMaps(board.settings, nullptr, &err));
  EXPECT_NE(err.find("PostfixMaps"), std::string::npos);
  // Without a maps directory there are no tables to fall behind, so the check reports nothing even
  // though a rebuild is an error.
  EXPECT_FALSE(mailMapsOutOfDate(board.settings, nullptr));
}

// Uses EXPECT because an ASSERT can only stand in a function that returns void; when stat fails,
// the caller gets an all-zero struct. The word "struct" is needed, as a function of the same name
// hides the type.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(MailMaps, EveryRebuildMovesTheTableTimeOnByAWholeSecond) {
  Board board;
  board.files("patty,pat.elmore\r\n", "pat.elmore,pat.out\r\n");
  const std::string dbs[] = {board.settings.mapsDir + "virtual.db",
                             board.settings.mapsDir + "sender_canonical.db"};
  ASSERT_TRUE(rebuildMailMaps(board.settings, nullptr, nullptr));
  // Only whole seconds are kept, the measure the checks below use.
  time_t previous[2] = {statOf(dbs[0]).st_mtim.tv_sec, statOf(dbs[1]).st_mtim.tv_sec};
  // Three rebuilds in a row take far less than a second; each must still be
  // seen as a change by a reader that compares whole seconds.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(rebuildMailMaps(board.settings, nullptr, nullptr));
    for (int t = 0; t < 2; ++t) {
      time_t now = statOf(dbs[t]).st_mtim.tv_sec;
      // Strictly greater than the time of the rebuild before: if the first left second 100, the
      // next three must leave at least 101, 102 and 103, even while the clock still says 100.
      EXPECT_GT(now, previous[t]) << dbs[t] << " rebuild " << i;
      previous[t] = now;
    }
  }
}

TEST(MailMaps, TablesAreReadableByAllWhateverTheUmask) {
  Board board;
  board.files("patty,pat.elmore\r\n", "");
  // An older table that only its owner can read: the rebuild must not carry its mode over to the
  // new one.
  board.dir.write("maps/virtual", "old\n");
  ::chmod(board.dir.file("maps/virtual").c_str(), 0600);
  // Under this umask a file created with 0666 ends up as 0600, and the compiler's process inherits
  // it. The umask belongs to the whole process, so the result is kept in ok and the old value put
  // back before an ASSERT can leave the test.
  mode_t old = ::umask(077);
  bool ok = rebuildMailMaps(board.settings, nullptr, nullptr);
  ::umask(old);
  ASSERT_TRUE(ok);
  for (const char* name : {"virtual", "virtual.db", "sender_canonical", "sender_canonical.db"})
    EXPECT_EQ(statOf(board.dir.file(std::string("maps/") + name)).st_mode & 07777, 0644u) << name;
}

TEST(MailMaps, OutOfDateWhenAnAliasFileChangedAfterTheRebuild) {
  Board board;
  board.files("patty,pat.elmore\r\n", "pat.elmore,pat.out\r\n");
  std::string why;
  // Nothing has been built yet: a missing table counts as out of date.
  EXPECT_TRUE(mailMapsOutOfDate(board.settings, &why));
  EXPECT_NE(why.find("virtual is missing"), std::string::npos) << why;
  ASSERT_TRUE(rebuildMailMaps(board.settings, nullptr, nullptr));
  EXPECT_FALSE(mailMapsOutOfDate(board.settings, &why)) << why;
  // A change one second later, as another node or the sysop makes it.
  struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
  // Only the modification time moves, to five seconds from now; the access time and the text stay.
  // The check must therefore go by the files' times, not by their content.
  ASSERT_EQ(::utimensat(AT_FDCWD, board.settings.aliasOut.c_str(), later, 0), 0);
  EXPECT_TRUE(mailMapsOutOfDate(board.settings, &why));
  EXPECT_NE(why.find("older than the alias files"), std::string::npos) << why;
  ::unlink(board.settings.aliasIn.c_str());
  // ALIAS.OUT is still newer than the tables, yet the reason given is now the file that cannot be
  // read.
  EXPECT_TRUE(mailMapsOutOfDate(board.settings, &why));
  EXPECT_NE(why.find("ALIAS.IN cannot be read"), std::string::npos) << why;
}

TEST(MailMaps, KeywordsSetTheDirectoryAndTheCompiler) {
  MailMapSettings s;
  // The default when the configuration does not name a compiler: a bare word, which has to be
  // searched for.
  EXPECT_EQ(s.postmapCommand, "postmap");
  EXPECT_TRUE(mailMapKeyword(s, "PostfixMaps", "/bbs/maps"));
  EXPECT_EQ(s.mapsDir, "/bbs/maps/");
  EXPECT_TRUE(mailMapKeyword(s, "POSTFIXMAPS", "/bbs/Maps/"));
  // A final slash is added when missing and not doubled when present. The keyword matches in any
  // letter case, while the value keeps its own.
  EXPECT_EQ(s.mapsDir, "/bbs/Maps/");
  EXPECT_TRUE(mailMapKeyword(s, "postmapcommand", "/usr/sbin/postmap -c /etc/board"));
  EXPECT_EQ(s.postmapCommand, "/usr/sbin/postmap -c /etc/board");
  EXPECT_FALSE(mailMapKeyword(s, "Domain", "x.example"));
  // A keyword must match as a whole: one letter short, it is refused and the directory stays as it
  // was.
  EXPECT_FALSE(mailMapKeyword(s, "PostfixMap", "/elsewhere"));
  EXPECT_EQ(s.mapsDir, "/bbs/Maps/");
  EXPECT_TRUE(mailMapKeyword(s, "PostfixMaps", ""));
  // An empty value stays empty; adding the slash here would name the root directory.
  EXPECT_EQ(s.mapsDir, "");
}

// Quotes or escapes are not tried here; the plain blank in "/a b" ends a word, so that path comes
// out as two.
TEST(RunCommand, SplitsAtBlanksOnly) {
  EXPECT_EQ(splitCommandWords("  postmap\t-c  /a b "),
            (std::vector<std::string>{"postmap", "-c", "/a", "b"}));
  EXPECT_TRUE(splitCommandWords(" \t ").empty());
}

TEST(RunCommand, NoShellReadsTheArguments) {
  std::vector<std::string> lines;
  auto log = [&](std::string_view l) { lines.emplace_back(l); };
  // printf uses its format again for each further argument, so two arguments print two lines. A
  // shell would have replaced $HOME, ended the command at ";" and could have split "a b".
  ASSERT_TRUE(runCommand({{"printf", "%s\\n", "$HOME;x", "a b"}, {}}, log, nullptr));
  EXPECT_EQ(lines, (std::vector<std::string>{"$HOME;x", "a b"}));
}

}  // namespace

namespace {

// Enough keys for the key index to grow several times, with every repeat
// far from its first line and in another letter case.
TEST(MailMaps, RepeatsAreFoundAmongThousandsOfKeys) {
  Board board;
  std::string in;
  // Ordered by name as text, not by number: alias1, alias10 and alias100 all come before alias2.
  std::map<std::string, std::string> lines;  // by name, as the table is written
  const int kKeys = 5000;
  for (int i = 0; i < kKeys; ++i) {
    in += "alias" + std::to_string(i) + ",user." + std::to_string(i % 7) + "\r\n";
    lines["alias" + std::to_string(i)] =
        "alias" + std::to_string(i) + "@bbs.example user." + std::to_string(i % 7) + "@bbs.example\n";
  }
  std::string expected;
  for (const auto& [name, line] : lines) expected += line;
  // Counts down 4999, 4996 and so on to 1, which makes 1667 repeats. Their user is "other", so a
  // repeat that won over its first line would change the table's text.
  for (int i = kKeys - 1; i >= 0; i -= 3) in += "ALIAS" + std::to_string(i) + ",other\r\n";
  board.files(in, "");
  MailMapReport report;
  ASSERT_TRUE(rebuildMailMaps(board.settings, &report, nullptr));
  EXPECT_EQ(board.map("virtual"), expected);
  EXPECT_EQ(report.virtualLines, kKeys);
  // Rounded up: (5000 + 2) / 3 is 1667, the number of repeats added above.
  ASSERT_EQ(report.findings.size(), static_cast<std::size_t>((kKeys + 2) / 3));
  for (const MapFinding& f : report.findings) EXPECT_EQ(f.fault, MapFault::DoubleKey);
  EXPECT_EQ(report.findings.front().line, kKeys + 1);
}

}  // namespace

namespace {

// A board user's PATH (and cron's) holds no sbin directory: a program named
// without a "/" is still found where Debian installs the system's tools; an
// empty PATH entry (the working directory) is never searched.
TEST(RunCommand, FindsAProgramInPathThenInTheSystemDirectories) {
  harness::TempDir dir;
  dir.write("tool", "#!/bin/sh\n");
  ::chmod(dir.file("tool").c_str(), 0755);
  // Written without execute permission, so it must be passed over both by name and by its full
  // path.
  dir.write("plain", "not a program\n");
  const char* saved = std::getenv("PATH");
  // Copied at once, because the setenv below may overwrite or free what getenv pointed to.
  const std::string oldPath = saved ? saved : "";
  ::setenv("PATH", (dir.path() + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_EQ(findProgram("tool"), dir.file("tool"));
  // An empty string is the answer for "not found".
  EXPECT_EQ(findProgram("plain"), "");
  EXPECT_EQ(findProgram(dir.file("plain")), "");
  EXPECT_EQ(findProgram(dir.file("tool")), dir.file("tool"));
  // Runs only where Postfix is installed. The PATH set above has no /usr/sbin, so the hit must
  // come from the system directories.
  if (::access("/usr/sbin/postmap", X_OK) == 0) {
    EXPECT_EQ(findProgram("postmap"), "/usr/sbin/postmap");
  }
  ::setenv("PATH", ":/nonexistent", 1);
  // The working directory belongs to the whole process. The test moves to where "tool" lies, so
  // searching the empty PATH entry would find it, and moves back before the temporary directory
  // goes away.
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(findProgram("tool"), "") << "the working directory is never searched";
  std::filesystem::current_path(cwd);
  ::setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
