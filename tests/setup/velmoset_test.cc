// velmoset as the system operator meets it: in an 80x25 terminal.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/harness/process.h"

namespace {

using harness::Process;
using harness::RunOptions;
using harness::TempDir;
using harness::utf8;

constexpr char kUseEnv[] = "USEENV              DO IT! ; Delete entire line to remove this\r\n";

// A file as the utility writes it, for the runs that start from one.
std::string writtenFile(const std::string& uuPath, const std::string& dropPath = "/bbs/node1/") {
  return "BBSDir              " + dropPath + "\r\n"
         "SystemName          The Example BBS\r\n"
         "SysOpName           Pat Elmore\r\n"
         "Domain              yourbbs.com\r\n"
         "MaxInAliases        5\r\n"
         "UUPath              " + uuPath + "\r\n";
}

class Velmoset : public ::testing::Test {
 protected:
  void start(std::vector<std::string> args = {"velmo.cfg"}, int uid = -1,
             const std::string& cwd = "") {
    proc = std::make_unique<Process>();
    RunOptions o;
    o.argv = {VELMOSET_PATH};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.cwd = cwd.empty() ? dir.path() : cwd;
    o.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};
    o.utf8 = true;
    o.uid = uid;
    ASSERT_TRUE(proc->start(o));
  }
  Process& p() { return *proc; }
  // Waits for `text`, failing the test with the screen when it does not come.
  // The screen's rows lose their trailing blanks, so the text does too.
  void expect(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    ASSERT_TRUE(p().waitForText(text)) << "waiting for: " << text << "\n" << p().screen().text();
  }
  void type(const std::string& keys) { p().send(keys); }
  int row(const std::string& text) { return p().screen().findRow(text); }
  // The screen reports ANSI colour numbers; the PC attribute byte has red and
  // blue (and cyan and brown) the other way round.
  int attrAt(int r, int c) {
    static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    harness::Cell cell = p().screen().cell(r, c);
    return kPc[cell.fg & 7] | (cell.fg & 8) | kPc[cell.bg & 7] << 4 | (cell.blink ? 0x80 : 0);
  }
  // The review menu is up when its last line is.
  void expectMenu() { expect("Press the Letter of the Item to change or Q to quit and save."); }

  // Answers every first-run question; the alias files are made in `aliasDir`.
  void answerAll(bool env, bool before, const std::string& aliasDir) {
    expect("Path -> ");
    type("/bbs/Node1/\r");
    expect("to use those, else hit any other key.");
    type(env ? "y" : "n");
    expect("Enter the name of your BBS -> ");
    type("The Example BBS\r");
    expect("First and Last names -> ");
    type("Pat Elmore\r");
    expect("BBSes Domain Name (ie- yourbbs.com) -> ");
    type("yourbbs.com\r");
    expect("number of in-coming aliases per user -> ");
    type("5\r");
    expect("path of ALIAS.??? files");
    type(aliasDir + "\r");
    expect("Cannot open file " + aliasDir + "/ALIAS.IN to see if it is valid");
    type("c");
    expect("Cannot open file " + aliasDir + "/ALIAS.OUT to see if it is valid");
    type("C");
    expect("like a subdomain?  if so hit Y here, otherwise N -> ");
    type(before ? "Y" : "x");
    if (before) {
      expect("BBSes Domain Name (ie- subdomain!) -> ");
      type("\r");
    }
    expectMenu();
  }

  TempDir dir;
  std::unique_ptr<Process> proc;
};

TEST_F(Velmoset, TitleBoxAndFileNamePrompt) {
  start({});
  expect("= VELMO.CFG  => ");
  auto& s = p().screen();
  struct Corner {
    int r, c;
    std::uint32_t ch;
  } corners[] = {{0, 0, 0x2554}, {0, 79, 0x2557}, {2, 0, 0x255A}, {2, 79, 0x255D},
                 {1, 0, 0x2551}, {1, 79, 0x2551}, {0, 40, 0x2550}, {2, 1, 0x2550}};
  for (const auto& k : corners) {
    EXPECT_EQ(k.ch, s.cell(k.r, k.c).ch) << k.r << "," << k.c;
    EXPECT_EQ(0x1F, attrAt(k.r, k.c)) << k.r << "," << k.c;
  }
  std::string line;
  for (int c = 0; c < 78; ++c) line += utf8(0x2550);
  EXPECT_EQ(utf8(0x2554) + line + utf8(0x2557), s.row(0));
  EXPECT_EQ(utf8(0x255A) + line + utf8(0x255D), s.row(2));
  EXPECT_EQ(27, static_cast<int>(s.row(1).find("Velmora Setup Utility")) - 2);  // ║ is 3 bytes
  EXPECT_EQ(0x1F, attrAt(1, 26));
  for (int c = 27; c < 27 + 21; ++c) EXPECT_EQ(0x1B, attrAt(1, c)) << c;
  EXPECT_EQ(0x1F, attrAt(1, 48));

  EXPECT_EQ("Enter the configuration file name you want to edit/create below.", s.row(5));
  EXPECT_EQ("<ENTER> = VELMO.CFG  =>", s.row(6));
  EXPECT_EQ(0x0B, attrAt(5, 0));
  EXPECT_EQ(0x0D, attrAt(6, 0));
  EXPECT_EQ(0x0B, attrAt(6, 8));
  EXPECT_EQ(6, s.cursorRow());
  EXPECT_EQ(24, s.cursorCol());

  // A name that cannot be made is refused, and asked for again below.
  type("no/such/Dir.cfg\r");
  expect("Cannot created a file named no/such/Dir.cfg, please try again!");
  int msg = row("Cannot created a file named");
  EXPECT_EQ(7, msg);
  EXPECT_EQ(0x0A, attrAt(6, 24));  // the answer was typed in green
  EXPECT_EQ(0x0C, attrAt(msg, 0));
  EXPECT_EQ("Enter the configuration file name you want to edit/create below.", s.row(msg + 3));
  EXPECT_EQ(0x0C, attrAt(msg + 3, 0));

  // Enter alone takes VELMO.CFG, which does not exist yet: the questions.
  type("\r");
  expect("Path -> ");
  EXPECT_FALSE(dir.exists("VELMO.CFG"));
  EXPECT_EQ(4, row("Enter the path to the location of where your BBS places"));
}

TEST_F(Velmoset, TypedNameIsKeptAsTypedAndNotCreatedBeforeTheSave) {
  start({"one", "two"});  // two arguments bring the prompt back
  expect("= VELMO.CFG  => ");
  type("Board.cfg\r");
  expect("Path -> ");
  EXPECT_FALSE(dir.exists("Board.cfg"));
  EXPECT_FALSE(dir.exists("BOARD.CFG"));
}

TEST_F(Velmoset, FirstRunWritesTheExactFileAndEmptyAliasFiles) {
  struct Case {
    bool env, before;
    std::string tail;
  } cases[] = {
      {false, false, ""},
      {true, true, std::string("BeforeName          \r\n") + kUseEnv},
  };
  for (const auto& c : cases) {
    TempDir run;
    start({"velmo.cfg"}, -1, run.path());
    expect("Path -> ");
    answerAll(c.env, c.before, run.path());
    EXPECT_FALSE(p().screen().contains("detected the presence"));
    EXPECT_TRUE(p().screen().contains(c.env ? "Using Environment %PCBDRIVE%%PCBDIR% for drop file path."
                                          : "NOT Using Environment variables for drop file path."));
    type("q");
    expect("Press any key to exit");
    EXPECT_EQ(4, row("Creating velmo.cfg ... SUCCESS!"));
    EXPECT_TRUE(p().screen().contains("VELMO velmo.cfg LOCAL"));
    type(" ");
    EXPECT_EQ(0, p().wait());
    EXPECT_EQ(writtenFile(run.path() + "/", "/bbs/Node1/") + c.tail, run.read("velmo.cfg"));
    EXPECT_EQ("", run.read("ALIAS.IN"));
    EXPECT_EQ("", run.read("ALIAS.OUT"));
  }
}

}  // namespace
