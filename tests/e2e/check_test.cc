// The sysop's check, run as a program on a small board in a temporary
// directory: a clean board passes, and each fault gives exactly its line.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/process.h"
#include "tests/support/board.h"
#include "tests/support/text.h"

namespace {

using harness::Process;
using harness::RunOptions;
using harness::TempDir;

using support::crlf;

// A board: the door's directory with its configuration and TRASH.CAN, the
// alias directory, and node 1's directory with a drop file.
struct Board : support::Board {
  std::string door = doorDir(), uucp = aliasDir(), node = nodeDir(1);
  std::map<std::string, std::string> config;  // keyword -> value, written in order below
  std::vector<std::string> order{"BBSDir", "SystemName", "SysOpName", "Domain", "MaxInAliases", "UUPath"};
  // How the check is started: where, the configuration as named, more words.
  std::string cwd = door, configArg = "velmo.cfg";
  std::vector<std::string> extraArgs;

  Board() : support::Board({support::Layout::Split, 1, ""}) {
    // Every user of the machine may reach the board: some checks run as another.
    for (const std::string& d : {root(), door, uucp, node}) ::chmod(d.c_str(), 0777);
    config = {{"BBSDir", node + "/"},          {"SystemName", "The Example BBS"},
              {"SysOpName", "Sam Sysop"},      {"Domain", "yourbbs.com"},
              {"MaxInAliases", "2"},           {"UUPath", uucp + "/"}};
    harness::writeFile(uucp + "/ALIAS.IN", crlf({"pat.e,pat.elmore", "elmo,pat.elmore", "sam,sam.sysop"}));
    harness::writeFile(uucp + "/ALIAS.OUT", crlf({"pat.elmore,pat.e", "sam.sysop,sammy"}));
    harness::writeFile(door + "/TRASH.CAN", crlf({"root", "postmaster"}));
    harness::writeFile(node + "/DOOR.SYS", crlf({"COM1:", "38400", "8", "1"}));
  }

  void writeConfig() const {
    std::string text;
    for (const std::string& k : order) {
      auto it = config.find(k);
      if (it != config.end()) text += k + std::string(20 - k.size(), ' ') + it->second + "\r\n";
    }
    harness::writeFile(door + "/velmo.cfg", text);
  }

  // Runs the check in the door's directory; the output lines and the status.
  int check(std::vector<std::string>& lines, int uid = -1,
            std::vector<std::pair<std::string, std::string>> env = {}) const {
    Process p;
    RunOptions o;
    o.argv = {CHECK_PROGRAM, "--check", configArg};
    o.argv.insert(o.argv.end(), extraArgs.begin(), extraArgs.end());
    o.cwd = cwd;
    o.pipes = true;
    o.uid = uid;
    o.env = {{"PCBDRIVE", ""}, {"PCBDIR", ""}, {"RA", ""}, {"QUICK", ""}, {"PCB", ""}, {"BBS", ""}, {"TASK", ""}};
    o.env.insert(o.env.end(), env.begin(), env.end());
    if (!p.start(o)) return -1;
    int status = p.wait(10000);
    std::istringstream in(p.output());
    lines.clear();
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return status;
  }

  // `text` with {in}, {out}, {uucp}, {node} replaced by this board's paths.
  std::string expand(std::string text) const {
    const std::vector<std::pair<std::string, std::string>> marks{
        {"{in}", uucp + "/ALIAS.IN"}, {"{out}", uucp + "/ALIAS.OUT"}, {"{uucp}", uucp}, {"{node}", node},
        {"{door}", door}, {"{tmp}", root()}};
    for (const auto& [mark, value] : marks)
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    return text;
  }
};

// Every file under `dir` with its bytes and its modification time.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string data = e.is_regular_file() ? harness::readFile(e.path()) : "<dir>";
    files[e.path()] = data + "|" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return files;
}

TEST(SysopCheck, CleanBoardIsAllWell) {
  Board b;
  b.writeConfig();
  std::vector<std::string> lines;
  EXPECT_EQ(0, b.check(lines));
  EXPECT_EQ(std::vector<std::string>{"velmo.cfg: all well"}, lines);
}

// The check goes to the board's directory for the drop-file search, and
// back after, also from a directory it may enter but not read: a relative
// BBSDir is the board's, not the sysop's.
TEST(SysopCheck, FromADirectoryItCannotReadTheSearchIsTheBoards) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the check as another user";
  Board b;
  b.config["BBSDir"] = "../" + b.node.substr(b.node.rfind('/') + 1) + "/";
  b.writeConfig();
  for (const char* f : {"/ALIAS.IN", "/ALIAS.OUT"}) ::chmod((b.uucp + f).c_str(), 0666);
  // Two levels down, where "../node1" is no directory.
  const std::string away = b.root() + "/away";
  b.cwd = away + "/locked";
  for (const std::string& d : {away, b.cwd}) ::mkdir(d.c_str(), 0755);
  ::chmod(b.cwd.c_str(), 0111);
  b.configArg = b.door + "/velmo.cfg";
  std::vector<std::string> lines;
  EXPECT_EQ(0, b.check(lines, 65534));
  EXPECT_EQ(std::vector<std::string>{b.configArg + ": all well"}, lines);
}

TEST(SysopCheck, UseEnvTakesTheNodesEnvironment) {
  Board b;
  b.config.erase("BBSDir");
  b.order.push_back("USEENV");
  b.config["USEENV"] = "DO IT! ; Delete entire line to remove this";
  b.writeConfig();
  std::vector<std::string> lines;
  EXPECT_EQ(0, b.check(lines, -1, {{"PCBDIR", b.node + "/"}}));
  EXPECT_EQ(std::vector<std::string>{"velmo.cfg: all well"}, lines);

  EXPECT_EQ(1, b.check(lines));
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("velmo.cfg: USEENV is set but PCBDIR is not: run the check with a node's environment", lines[0]);
  EXPECT_EQ(0u, lines[1].rfind("velmo.cfg: note: no caller on line now (no drop file in ", 0)) << lines[1];
}

struct Fault {
  const char* name;
  std::function<void(Board&)> make;
  std::vector<std::string> expected;  // exact lines; a trailing "*" matches any rest
};

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

const std::vector<Fault>& faults() {
  static const std::vector<Fault> table{
      {"no domain", [](Board& b) { b.config.erase("Domain"); },
       {"velmo.cfg: Domain is missing (or \"none\"): the door will not start"}},
      {"empty domain", [](Board& b) { b.config["Domain"] = ""; },
       {"velmo.cfg: Domain is empty: every address would end in \"@\""}},
      {"uupath none", [](Board& b) { b.config["UUPath"] = "none"; },
       {"velmo.cfg: UUPath is missing (or \"none\"): the door will not start"}},
      {"domain too long", [](Board& b) { b.config["Domain"] = repeat('d', 81); },
       {"velmo.cfg: Domain is longer than 80 characters: the door will not start"}},
      {"prefix too long",
       [](Board& b) {
         b.order.push_back("BeforeName");
         b.config["BeforeName"] = repeat('p', 51);
       },
       {"velmo.cfg: BeforeName is longer than 50 characters: the door will not start"}},
      {"maximum above ten", [](Board& b) { b.config["MaxInAliases"] = "11"; },
       {"velmo.cfg: MaxInAliases 11 is outside 1 to 10: the door takes 10"}},
      // A number that would wrap to a small one in 16 bits is still too large.
      {"maximum that wraps in sixteen bits", [](Board& b) { b.config["MaxInAliases"] = "65537"; },
       {"velmo.cfg: MaxInAliases 65537 is outside 1 to 10: the door takes 10"}},
      {"board name too long", [](Board& b) { b.config["SystemName"] = repeat('n', 40); },
       {"velmo.cfg: SystemName is longer than 39 characters: the door cuts it"}},
      {"drop-file location missing", [](Board& b) { b.config["BBSDir"] = b.node + "/gone/"; },
       {"velmo.cfg: the drop-file location {node}/gone/ does not exist"}},
      {"alias file missing", [](Board& b) { ::unlink((b.uucp + "/ALIAS.IN").c_str()); }, {"{in}: missing"}},
      {"path without its slash", [](Board& b) { b.config["UUPath"] = b.uucp; },
       {"{uucp}ALIAS.IN: missing (UUPath does not end in \"/\")",
        "{uucp}ALIAS.OUT: missing (UUPath does not end in \"/\")"}},
      {"line without comma",
       [](Board& b) { harness::writeFile(b.uucp + "/ALIAS.OUT", crlf({"pat.elmore,pat.e", "garbage"})); },
       {"{out} line 2: does not parse (user,alias wanted): \"garbage\""}},
      {"empty field",
       [](Board& b) { harness::writeFile(b.uucp + "/ALIAS.IN", crlf({",pat.elmore", "sam,sam.sysop"})); },
       {"{in} line 1: does not parse (alias,user wanted): \",pat.elmore\""}},
      {"blanks around the comma",
       [](Board& b) { harness::writeFile(b.uucp + "/ALIAS.IN", crlf({"pat.e, pat.elmore", "sam ,sam.sysop"})); },
       {"{in} line 1: blanks around the comma: \"pat.e, pat.elmore\"",
        "{in} line 2: blanks around the comma: \"sam ,sam.sysop\""}},
      {"alias held twice",
       [](Board& b) {
         harness::writeFile(b.uucp + "/ALIAS.IN", crlf({"sam,pat.elmore", "x,y.z", "Sam,sam.sysop"}));
       },
       {"{in}: alias \"sam\" is held 2 times (lines 1, 3)"}},
      {"retired alias",
       [](Board& b) {
         harness::writeFile(b.door + "/TRASH.CAN", crlf({"root", "Old.Name"}));
         harness::writeFile(b.uucp + "/ALIAS.OUT", crlf({"pat.elmore,old.NAME"}));
       },
       {"{out} line 1: alias \"old.NAME\" is retired in TRASH.CAN"}},
      // Every board retires the role names: one in TRASH.CAN too is reported
      // as what it is, once.
      {"role name retired as well",
       [](Board& b) { harness::writeFile(b.uucp + "/ALIAS.OUT", crlf({"pat.elmore,Root"})); },
       {"{out} line 1: alias \"Root\" is a role name: the board's operators should get its mail"}},
      {"retired in the DoorDir's list",
       [](Board& b) {
         // The door works in DoorDir, so its TRASH.CAN is the one there.
         ::mkdir((b.root() + "/doordir").c_str(), 0777);
         harness::writeFile(b.root() + "/doordir/TRASH.CAN", "sammy\r\n");
         b.order.push_back("DoorDir");
         b.config["DoorDir"] = b.root() + "/doordir";
       },
       {"{out} line 2: alias \"sammy\" is retired in {tmp}/doordir/TRASH.CAN"}},
      // One owner per address across both files.
      {"alias that is another caller's alias in the other file",
       [](Board& b) { harness::writeFile(b.uucp + "/ALIAS.OUT", crlf({"pat.elmore,pat.e", "sam.sysop,sammy", "bob.ray,Elmo"})); },
       {"{in} line 2: alias \"elmo\" of pat.elmore is bob.ray's alias in {out} line 3"}},
      {"alias that is another caller's default name in the other file",
       [](Board& b) { harness::writeFile(b.uucp + "/ALIAS.OUT", crlf({"pat.elmore,Sam.Sysop", "sam.sysop,sammy"})); },
       {"{out} line 1: alias \"Sam.Sysop\" of pat.elmore is another caller's default name in {in} (line 3)"}},
      {"alias that is another caller's default name in its own file",
       [](Board& b) {
         harness::writeFile(b.uucp + "/ALIAS.IN", crlf({"pat.e,pat.elmore", "Bob.Ray,pat.elmore", "bob,bob.ray"}));
       },
       {"{in} line 2: alias \"Bob.Ray\" of pat.elmore is another caller's default name in {in} (line 3)"}},
      // SysOpName gives the sysop's address even where no line of the
      // sysop's holds it.
      {"alias that is the sysop's default name",
       [](Board& b) {
         harness::writeFile(b.uucp + "/ALIAS.IN", crlf({"pat.e,pat.elmore"}));
         harness::writeFile(b.uucp + "/ALIAS.OUT", crlf({"pat.elmore,Sam.Sysop"}));
       },
       {"{out} line 1: alias \"Sam.Sysop\" of pat.elmore is the sysop's default address name"}},
      // Judged on the stored form, as the door and the mail tables judge it:
      // upper case alone is no fault, the part of the rule broken is named.
      {"alias that breaks the name rule",
       [](Board& b) {
         harness::writeFile(b.uucp + "/ALIAS.IN",
                            crlf({"a!b,pat.elmore", "Pat..E,pat.elmore", "Dot.,bob.ray", "Ok.Name,sam.sysop"}));
       },
       {"{in} line 1: alias \"a!b\" breaks the name rule: only a-z, 0-9 and . - _ + may stand in an alias",
        "{in} line 2: alias \"pat..e\" breaks the name rule: a period first, last or two in a row",
        "{in} line 3: alias \"dot.\" breaks the name rule: a period first, last or two in a row"}},
      {"alias that begins with - or +",
       [](Board& b) { harness::writeFile(b.uucp + "/ALIAS.IN", crlf({"-f,pat.elmore", "+,pat.elmore", "sam,sam.sysop"})); },
       {"{in} line 1: alias \"-f\" breaks the name rule: it begins with - or +",
        "{in} line 2: alias \"+\" breaks the name rule: it begins with - or +"}},
      // Not in TRASH.CAN, yet refused by the door.
      {"role name held by a caller",
       [](Board& b) { harness::writeFile(b.uucp + "/ALIAS.IN", crlf({"Mailer-Daemon,pat.elmore", "sam,sam.sysop"})); },
       {"{in} line 1: alias \"Mailer-Daemon\" is a role name: the board's operators should get its mail"}},
      {"drop file from the future",
       [](Board& b) {
         harness::writeFile(b.node + "/DOOR32.SYS", crlf({"0", "0", "38400"}));
         const struct timeval later[2] = {{4102444800, 0}, {4102444800, 0}};  // 2100-01-01
         ::utimes((b.node + "/DOOR32.SYS").c_str(), later);
       },
       {"velmo.cfg: drop file {node}/DOOR32.SYS is dated in the future; not taken"}},
      {"too many incoming",
       [](Board& b) {
         harness::writeFile(b.uucp + "/ALIAS.IN", crlf({"a,pat.elmore", "b,sam.sysop", "c,Pat.Elmore", "d,pat.elmore"}));
       },
       {"{in}: pat.elmore holds 3 incoming aliases, more than MaxInAliases 2 (lines 1, 3, 4)"}},
      {"two outgoing lines",
       [](Board& b) { harness::writeFile(b.uucp + "/ALIAS.OUT", crlf({"pat.elmore,pat.e", "pat.elmore,elmo"})); },
       {"{out}: pat.elmore has 2 outgoing lines (lines 1, 2)"}},
      {"locks and work files left",
       [](Board& b) {
         for (const std::string& f : {b.uucp + "/ALIAS.IX", b.uucp + "/ALIAS.TMP", b.uucp + "/ALIAS.TMX",
                                      b.uucp + "/ALIAS.IN.TMP.node2.4711", b.door + "/TRASH.CAX",
                                      b.door + "/velmo.cfX", b.door + "/velmo.cfg.4242.tmp",
                                      b.uucp + "/ALIAS.OUT.77.tmp", b.uucp + "/ALIAS.OUT.x7.tmp"})
           harness::writeFile(f, "");
       },
       {"velmo.cfX: left behind by a door that did not end cleanly (or a door is using it now)",
        "velmo.cfg.4242.tmp: left behind by a door that did not end cleanly (or a door is using it now)",
        "{uucp}/ALIAS.IX: left behind by a door that did not end cleanly (or a door is using it now)",
        "{uucp}/ALIAS.TMP: left behind by a door that did not end cleanly (or a door is using it now)",
        "{uucp}/ALIAS.TMX: left behind by a door that did not end cleanly (or a door is using it now)",
        "{in}.TMP.node2.4711: left behind by a door that did not end cleanly (or a door is using it now)",
        "TRASH.CAX: left behind by a door that did not end cleanly (or a door is using it now)",
        "{out}.77.tmp: left behind by a door that did not end cleanly (or a door is using it now)"}},
  };
  return table;
}

void expectLines(const Board& b, const std::vector<std::string>& expected, const std::vector<std::string>& got,
                 const char* name) {
  ASSERT_EQ(expected.size(), got.size()) << name << ": " << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string want = b.expand(expected[i]);
    if (!want.empty() && want.back() == '*')
      EXPECT_EQ(0u, got[i].rfind(want.substr(0, want.size() - 1), 0)) << name << ": " << got[i];
    else
      EXPECT_EQ(want, got[i]) << name;
  }
}

TEST(SysopCheck, EachFaultGivesItsLine) {
  for (const Fault& f : faults()) {
    Board b;
    f.make(b);
    b.writeConfig();
    std::vector<std::string> lines;
    EXPECT_EQ(1, b.check(lines)) << f.name;
    expectLines(b, f.expected, lines, f.name);
  }
}

// Between calls the board has no drop file: a check from cron must pass.
TEST(SysopCheck, NoCallerOnLineIsANoteNotAFault) {
  Board b;
  ::unlink((b.node + "/DOOR.SYS").c_str());
  b.writeConfig();
  std::vector<std::string> lines;
  EXPECT_EQ(0, b.check(lines));
  ASSERT_EQ(2u, lines.size()) << ::testing::PrintToString(lines);
  EXPECT_EQ(b.expand("velmo.cfg: note: no caller on line now (no drop file in {node}/, {tmp}/door)"), lines[0]);
  EXPECT_EQ("velmo.cfg: all well", lines[1]);
}

// The door starts in its configuration's directory, and cron starts the
// check in $HOME: the board's relative paths, TRASH.CAN and the drop-file
// search are the configuration's directory's, wherever the check runs.
TEST(SysopCheck, RunFromAnotherDirectoryChecksTheBoardOfTheConfiguration) {
  struct Case {
    const char* name;
    std::function<void(Board&)> paths;
    const char* in;  // ALIAS.IN as the finding names it
  } cases[] = {
      {"absolute paths", [](Board&) {}, "{in}"},
      {"relative paths",
       [](Board& b) {
         b.config["BBSDir"] = "../node1/";
         b.config["UUPath"] = "../uucp/";
       },
       "{door}/../uucp/ALIAS.IN"},
  };
  for (const Case& c : cases) {
    Board b;
    c.paths(b);
    harness::writeFile(b.door + "/TRASH.CAN", crlf({"root", "old.name"}));
    harness::writeFile(b.uucp + "/ALIAS.IN", crlf({"pat.e,pat.elmore", "Old.Name,sam.sysop"}));
    b.writeConfig();
    b.cwd = "/";
    b.configArg = b.door + "/velmo.cfg";
    std::vector<std::string> lines;
    EXPECT_EQ(1, b.check(lines)) << c.name;
    expectLines(b, {std::string(c.in) + " line 2: alias \"Old.Name\" is retired in {door}/TRASH.CAN"}, lines, c.name);
  }
}

// A board may empty the node's directory between calls or remove the drop
// file the configuration names (WWIV's temp/door32.sys): a drop file that is
// not there in a directory that is is no caller now; a directory that is not
// there stays a fault.
TEST(SysopCheck, ANamedDropFileThatIsNotThereIsNoCallerNow) {
  struct Case {
    const char* name;
    const char* location;  // under the node's directory
    bool fromEnvironment;  // USEENV with PCBDIR, not BBSDir
    int status;
    std::vector<std::string> expected;
  } cases[] = {
      {"BBSDir", "/temp/door32.sys", false, 0,
       {"velmo.cfg: note: no caller on line now (no drop file in {node}/temp/door32.sys, {door})", "velmo.cfg: all well"}},
      {"PCBDIR", "/temp/door32.sys", true, 0,
       {"velmo.cfg: note: no caller on line now (no drop file in {node}/temp/door32.sys, {door})", "velmo.cfg: all well"}},
      {"directory gone", "/gone/door32.sys", false, 1, {"velmo.cfg: the drop-file location {node}/gone/door32.sys does not exist"}},
      {"directory gone through PCBDIR", "/gone/door32.sys", true, 1,
       {"velmo.cfg: the drop-file location {node}/gone/door32.sys does not exist"}},
      // A name that is no drop file's is a directory, and must be there.
      {"no drop file's name", "/temp/nodedir", false, 1, {"velmo.cfg: the drop-file location {node}/temp/nodedir does not exist"}},
  };
  for (const Case& c : cases) {
    Board b;
    ::unlink((b.node + "/DOOR.SYS").c_str());
    ::mkdir((b.node + "/temp").c_str(), 0777);
    std::vector<std::pair<std::string, std::string>> env;
    if (c.fromEnvironment) {
      b.config.erase("BBSDir");
      b.order.push_back("USEENV");
      b.config["USEENV"] = "DO IT!";
      env.emplace_back("PCBDIR", b.node + c.location);
    } else {
      b.config["BBSDir"] = b.node + c.location;
    }
    b.writeConfig();
    std::vector<std::string> lines;
    EXPECT_EQ(c.status, b.check(lines, -1, env)) << c.name;
    expectLines(b, c.expected, lines, c.name);
  }
}

// For monitoring: the same findings and notes as JSON, and the same status.
TEST(SysopCheck, JsonGivesTheFindingsAndTheStatus) {
  Board b;
  b.extraArgs = {"--json"};
  b.writeConfig();
  std::vector<std::string> lines;
  EXPECT_EQ(0, b.check(lines));
  EXPECT_EQ((std::vector<std::string>{"{", "  \"config\": \"velmo.cfg\",", "  \"status\": 0,", "  \"allWell\": true,",
                                      "  \"findings\": [],", "  \"notes\": []", "}"}),
            lines);

  b.config.erase("Domain");
  b.writeConfig();
  ::unlink((b.node + "/DOOR.SYS").c_str());
  harness::writeFile(b.uucp + "/ALIAS.OUT", crlf({"pat.elmore,pat.e", "bob.ray,j\x82r\x94me\"\\\x01"}));
  EXPECT_EQ(1, b.check(lines));
  expectLines(b,
              {"{", "  \"config\": \"velmo.cfg\",", "  \"status\": 1,", "  \"allWell\": false,", "  \"findings\": [",
               "    \"velmo.cfg: Domain is missing (or \\\"none\\\"): the door will not start\",",
               "    \"{out} line 2: alias \\\"j\xc3\xa9r\xc3\xb6me\\\"\\\\\\u0001\\\" breaks the name rule: *",
               "  ],", "  \"notes\": [", "    \"velmo.cfg: note: no caller on line now (no drop file in {node}/, {door})\"", "  ]",
               "}"},
              lines, "json with findings");
}

TEST(SysopCheck, MissingConfigurationIsReported) {
  Board b;
  std::vector<std::string> lines;
  EXPECT_EQ(1, b.check(lines));
  EXPECT_EQ(std::vector<std::string>{"velmo.cfg: cannot be opened"}, lines);
}

TEST(SysopCheck, ChangesNothing) {
  Board b;
  b.config.erase("Domain");
  b.writeConfig();
  harness::writeFile(b.uucp + "/ALIAS.IN", crlf({"root,pat.elmore", "root,pat.elmore", "bad line"}));
  harness::writeFile(b.uucp + "/ALIAS.OUX", "");
  auto before = snapshot(b.root());
  std::vector<std::string> lines;
  EXPECT_EQ(1, b.check(lines));
  EXPECT_GE(lines.size(), 4u);
  EXPECT_EQ(before, snapshot(b.root()));
}

TEST(SysopCheck, AliasFilesTheDoorCannotWrite) {
  // Root writes anywhere: the check runs as an ordinary user.
  Board b;
  b.writeConfig();
  for (const std::string& d : {b.root(), b.door, b.uucp, b.node}) ::chmod(d.c_str(), 0777);
  for (const char* f : {"/ALIAS.IN", "/ALIAS.OUT"}) ::chmod((b.uucp + f).c_str(), 0666);
  ::chmod((b.uucp + "/ALIAS.OUT").c_str(), 0444);
  std::vector<std::string> lines;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the check as another user";
  EXPECT_EQ(1, b.check(lines, 65534));
  expectLines(b, {"{out}: not writable: the door cannot change it"}, lines, "read-only file");

  ::chmod((b.uucp + "/ALIAS.OUT").c_str(), 0666);
  ::chmod(b.uucp.c_str(), 0755);
  EXPECT_EQ(1, b.check(lines, 65534));
  expectLines(b, {"{uucp}: directory not writable: the door cannot put its work and lock files there"}, lines,
              "read-only directory");
}

}  // namespace

namespace {

// The check runs the tables' compiler and looks at the maps directory as the
// board's user: a compiler that cannot run, one that answers wrong, and a
// directory this user cannot write each stop the check with their line,
// although the tables look current.
TEST(SysopCheck, MailTablesThatCannotBeKept) {
  if (::access("/usr/sbin/postmap", X_OK) != 0) GTEST_SKIP() << "SKIPPED: Postfix's postmap is not installed";
  Board b;
  const std::string maps = b.root() + "/maps", etc = b.root() + "/etc";
  for (const std::string& d : {maps, etc}) ::mkdir(d.c_str(), 0755);
  harness::writeFile(etc + "/main.cf", "compatibility_level = 3.6\n");
  b.order.push_back("PostfixMaps");
  b.order.push_back("PostmapCommand");
  b.config["PostfixMaps"] = maps + "/";
  b.config["PostmapCommand"] = "/usr/sbin/postmap -c " + etc;
  b.writeConfig();
  // Current tables, made by the sysop's rebuild.
  Process rebuild;
  RunOptions o;
  o.argv = {CHECK_PROGRAM, "--postfix", b.door + "/velmo.cfg"};
  o.pipes = true;
  ASSERT_TRUE(rebuild.start(o));
  ASSERT_EQ(0, rebuild.wait(20000)) << rebuild.output() << rebuild.errors();
  for (const char* f : {"/virtual", "/virtual.db", "/sender_canonical", "/sender_canonical.db"})
    ::chmod((maps + f).c_str(), 0644);
  std::vector<std::string> lines;
  ASSERT_EQ(0, b.check(lines)) << "the tables as made are well";

  struct Case {
    const char* why;
    std::string command;
    int uid;
    std::string said;
  } cases[] = {
      {"no such program", "/nonexistent/postmap", -1, "PostmapCommand /nonexistent/postmap: no such program"},
      {"a compiler that fails", "/bin/false", -1, "/bin/false -q fails"},
      {"a directory the user cannot write", "/usr/sbin/postmap -c " + etc, 65534,
       "the maps directory " + maps + "/ cannot be written by this user"},
  };
  for (const Case& c : cases) {
    if (c.uid >= 0 && ::geteuid() != 0) continue;  // root writes anywhere: needs another user
    b.config["PostmapCommand"] = c.command;
    b.writeConfig();
    const int status = b.check(lines, c.uid);
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    EXPECT_EQ(1, status) << c.why << "\n" << text;
    EXPECT_NE(text.find(c.said), std::string::npos) << c.why << "\n" << text;
  }
}

}  // namespace
