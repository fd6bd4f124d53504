// velmoset as the system operator meets it: in an 80x25 terminal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/process.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

namespace {

using harness::Process;
using harness::RunOptions;
using harness::TempDir;
using harness::utf8;

constexpr char kTrashOffer[] = "Create TRASH.CAN with the standard role names (postmaster, abuse, ...)? (Y/N) ";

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

// The names in `dir`, sorted and joined with blanks.
std::string filesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

class Velmoset : public ::testing::Test {
 protected:
  void start(std::vector<std::string> args = {"velmo.cfg"}, int uid = -1,
             const std::string& cwd = "", const std::string& locale = "C.UTF-8") {
    proc = std::make_unique<Process>();
    RunOptions o;
    o.argv = {VELMOSET_PATH};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.cwd = cwd.empty() ? dir.path() : cwd;
    o.env = {{"LANG", locale}, {"LC_ALL", locale}, {"TERM", "xterm"}};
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
  int attrAt(int r, int c) { return p().screen().cell(r, c).attr(); }
  // The review menu is up when its last line is.
  void expectMenu() { expect("Press the Letter of the Item to change or Q to quit and save."); }

  // Answers every first-run question; the alias files are made in `aliasDir`.
  // `trashCan` answers the offer of a TRASH.CAN that follows (0: none comes).
  void answerAll(bool env, bool before, const std::string& aliasDir, char trashCan = 'n') {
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
    if (trashCan) {
      expect(kTrashOffer);
      type(std::string(1, trashCan));
    }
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
  // The prompt's text can come before the rest of the same refresh (its
  // colours, the cursor) on a loaded machine.
  p().drain(100);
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
  const std::string title = "Velmora Setup Utility";
  for (int i = 0; i < static_cast<int>(title.size()); ++i)
    EXPECT_EQ(static_cast<std::uint32_t>(title[i]), s.cell(1, 27 + i).ch) << i;
  EXPECT_EQ(utf8(0x2551) + std::string(26, ' ') + title + std::string(31, ' ') + utf8(0x2551),
            s.row(1));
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

TEST_F(Velmoset, WithoutUtf8TheFrameFallsBackToLineDrawing) {
  start({}, -1, "", "C");
  expect("= VELMO.CFG  => ");
  struct Corner {
    int r, c;
    std::uint32_t ch;
  } corners[] = {{0, 0, 0x250C}, {0, 1, 0x2500}, {2, 0, 0x2514},
                 {2, 1, 0x2500}, {1, 0, 0x2502}, {1, 79, 0x2502}};
  // (curses draws the rest of a frame line with the repeat sequence, which
  // the test terminal does not know; the cells checked come before it.)
  for (const auto& k : corners) {
    EXPECT_EQ(k.ch, p().screen().cell(k.r, k.c).ch) << k.r << "," << k.c;
    EXPECT_EQ(0x1F, attrAt(k.r, k.c));
  }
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
    auto& s = p().screen();
    struct Line {
      int row, attr;
      std::string text;
    } hint[] = {
        {5, 0x0B, "OK, now you need to create your batch file"},
        {9, 0x0B, " An example file would go like this:"},
        {11, 0x09, "CD \\PCB\\DOORS\\VELMO"},
        {12, 0x09, "VELMO velmo.cfg"},
        {13, 0x09, "CD \\PCB"},
        {14, 0x09, "BOARD"},
        {16, 0x0B, "If you use a non-standard IRQ you may specify it on the command line"},
        {17, 0x0B, "  like this:  VELMO velmo.cfg 5"},
        {18, 0x0B, "You may use it locally like this: VELMO velmo.cfg LOCAL"},
        {20, 0x09, "           Hope you and your users enjoy VELMORA!"},
        {21, 0x09, "                        Press any key to exit"},
    };
    for (const auto& h : hint) {
      EXPECT_EQ(h.text, s.row(h.row));
      EXPECT_EQ(h.attr, attrAt(h.row, static_cast<int>(h.text.find_first_not_of(' '))));
    }
    type(" ");
    EXPECT_EQ(0, p().wait());
    EXPECT_EQ(writtenFile(run.path() + "/", "/bbs/Node1/") + c.tail, run.read("velmo.cfg"));
    EXPECT_EQ("", run.read("ALIAS.IN"));
    EXPECT_EQ("", run.read("ALIAS.OUT"));
  }
}

TEST_F(Velmoset, SpacesWarningCountsEveryFileCreatedInTheRun) {
  start();
  answerAll(false, false, dir.path());
  // Both files were made by this run: a later pass finds them, no warning.
  type("f");
  expect("path of ALIAS.??? files");
  type(dir.path() + "/\r");
  expectMenu();
  EXPECT_FALSE(p().screen().contains("detected the presence"));
  EXPECT_TRUE(p().screen().contains("ALIAS.??? Path    :=    " + dir.path() + "/"));
  // A third file made in the same run brings the warning back.
  ::unlink(dir.file("ALIAS.OUT").c_str());
  type("F");
  expect("path of ALIAS.??? files");
  type(dir.path() + "\r");
  expect("C)reate it now, R)enter path -> ");
  type("c");
  expect("Press <ENTER> to continue");
  EXPECT_TRUE(p().screen().contains("The Software detected the presence of the file(s)."));
  type("\n");  // Ctrl+J works as Enter
  expectMenu();
}

// New alias files bring the offer of a TRASH.CAN holding the role names,
// unless one is there; only Y writes it, as CR LF lines, and only once the
// second alias file is made.
TEST_F(Velmoset, NewAliasFilesOfferATrashCanOfRoleNames) {
  struct Case {
    const char* name;
    const char* existing;  // TRASH.CAN before the run; null for none
    char answer;           // 0: the offer must not come
  } cases[] = {
      {"yes writes it", nullptr, 'y'},
      {"no writes nothing", nullptr, 'N'},
      {"an existing one is kept and not asked about", "mine\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir run;
    if (c.existing) run.write("TRASH.CAN", c.existing);
    start({"velmo.cfg"}, -1, run.path());
    answerAll(false, false, run.path(), c.answer);
    type("q");
    expect("Press any key to exit");
    type("x");
    ASSERT_EQ(0, p().wait());
    EXPECT_EQ(c.answer ? 1 : 0, support::countOf(p().output(), "Create TRASH.CAN"));
    if (c.existing) {
      EXPECT_EQ(c.existing, run.read("TRASH.CAN"));
    } else if (c.answer == 'y') {
      const std::string trash = run.read("TRASH.CAN");
      EXPECT_EQ(0u, trash.rfind("postmaster\r\nabuse\r\n", 0)) << trash;
      for (const char* role : {"\nhostmaster\r\n", "\nmailer-daemon\r\n", "\nroot\r\n", "\nwebmaster\r\n"})
        EXPECT_NE(std::string::npos, trash.find(role)) << role;
      // Every line ends in CR LF and is a name the door would refuse anyway.
      EXPECT_EQ(support::countOf(trash, "\n"), support::countOf(trash, "\r\n"));
      EXPECT_EQ(std::string::npos, trash.find_first_not_of("abcdefghijklmnopqrstuvwxyz-\r\n")) << trash;
    } else {
      EXPECT_FALSE(run.exists("TRASH.CAN"));
    }
  }
}

TEST_F(Velmoset, OneAliasFilePresentShowsTheSpacesWarning) {
  dir.write("velmo.cfg", writtenFile(dir.path() + "/"));
  dir.write("ALIAS.IN", "pat.e,pat.elmore\r\n");
  ::mkdir(dir.file("empty").c_str(), 0755);
  start();
  expectMenu();
  type("F");
  expect("path of ALIAS.??? files (ie- C:\\PCB\\UUCP\\) -> ");
  // An empty answer is the root directory.
  if (::access("/ALIAS.IN", F_OK) != 0) {
    type("\r");
    expect("Cannot open file /ALIAS.IN to see if it is valid");
    expect("C)reate it now, R)enter path -> ");
    type("R");
    expect("path of ALIAS.??? files (ie- C:\\PCB\\UUCP\\) -> ");
  }
  // A directory without the files: R asks for the path again, below.
  type(dir.file("empty") + "\r");
  expect("Cannot open file " + dir.file("empty") + "/ALIAS.IN to see if it is valid");
  expect("C)reate it now, R)enter path -> ");
  int block = row("Cannot open file");
  EXPECT_EQ(0x0C, attrAt(block, 0));
  EXPECT_EQ(0x09, attrAt(block + 4, 0));
  type("zr");
  ASSERT_TRUE(p().waitFor([&] { return row("path of ALIAS.??? files") > block; }));
  type(dir.path() + "\r");
  expect("Cannot open file " + dir.path() + "/ALIAS.OUT to see if it is valid");
  expect("C)reate it now, R)enter path -> ");
  EXPECT_EQ(0x0D, attrAt(row("ALIAS.OUT to see if it is valid"), 0));
  type("c");
  expect("Press <ENTER> to continue");
  EXPECT_EQ(5, row("The Software detected the presence of the file(s)."));
  EXPECT_EQ(0x0C, attrAt(5, 0));
  // Other keys are echoed at the cursor and ignored.
  int r = p().screen().cursorRow(), c = p().screen().cursorCol();
  type("x");
  ASSERT_TRUE(p().waitFor([&] { return p().screen().cell(r, c).ch == 'x'; }));
  EXPECT_TRUE(p().screen().contains("Press <ENTER> to continue"));
  type("\r");
  expectMenu();
  EXPECT_EQ("pat.e,pat.elmore\r\n", dir.read("ALIAS.IN"));
  EXPECT_EQ("", dir.read("ALIAS.OUT"));
  EXPECT_FALSE(dir.exists("empty/ALIAS.IN"));
}

TEST_F(Velmoset, NumberOfAliasesIsCheckedAndKeptAsTyped) {
  dir.write("velmo.cfg", writtenFile(dir.path() + "/"));
  start();
  expectMenu();
  type("e");
  struct Refusal {
    std::string typed, shown;
  } refusals[] = {{"0", "0"}, {"11", "11"}, {"-3", "-3"}, {"abc", "0"}, {"12345", "1234"}};
  for (const auto& r : refusals) {
    expect("number of in-coming aliases per user -> ");
    type(r.typed + "\r");
    std::string msg = r.shown + " is not between 1 and 10!!  Try again!";
    // The refusal stands below the new prompt, whose field is empty again.
    ASSERT_TRUE(p().waitFor([&] {
      int prompt = row("number of in-coming aliases per user ->");
      return prompt > 0 && p().screen().row(prompt + 1) == msg &&
             p().screen().row(prompt) == "number of in-coming aliases per user ->";
    })) << r.typed << "\n" << p().screen().text();
    EXPECT_EQ(0x0C, attrAt(row(msg), 0));
    EXPECT_EQ(row("number of in-coming aliases per user ->"), p().screen().cursorRow());
    EXPECT_EQ(40, p().screen().cursorCol());
  }
  for (std::string accepted : {"+7", "7x", " 7"}) {
    type(accepted + "\r");
    expect("# of in Aliases   :=    " + accepted);
    if (accepted != " 7") type("E");
  }
  type("q");
  expect("Press any key to exit");
  type("\r");
  EXPECT_EQ(0, p().wait());
  std::string file = writtenFile(dir.path() + "/");
  file.replace(file.find("MaxInAliases        5"), 21, "MaxInAliases         7");
  EXPECT_EQ(file, dir.read("velmo.cfg"));
}

// The door takes any number over ten as ten; the utility must not let such a
// number stand, even one that wraps to a small one in 16 bits (65537, 65546).
TEST_F(Velmoset, ExistingNumberOfAliasesTheDoorWouldNotTakeIsAskedAgain) {
  for (std::string stored : {"65537", "65546", "70000", "99999999999", "0"}) {
    std::string file = writtenFile(dir.path() + "/");
    file.replace(file.find("MaxInAliases        5"), 21, "MaxInAliases        " + stored);
    dir.write("velmo.cfg", file);
    start();
    expect("number of in-coming aliases per user -> ");
    type("6\r");
    expectMenu();
    EXPECT_EQ(9, row("# of in Aliases   :=    6")) << stored;
    type("q");
    expect("Press any key to exit");
    type("\r");
    EXPECT_EQ(0, p().wait());
    std::string want = writtenFile(dir.path() + "/");
    want.replace(want.find("MaxInAliases        5"), 21, "MaxInAliases        6");
    EXPECT_EQ(want, dir.read("velmo.cfg")) << stored;
  }
}

TEST_F(Velmoset, ReviewMenuShowsTheAnswersAndRefusesOtherKeys) {
  dir.write("velmo.cfg", writtenFile(dir.path() + "/") + "BeforeName          sub!\r\n" + kUseEnv);
  start();
  expectMenu();
  auto& s = p().screen();
  struct Item {
    int row;
    std::string text;
  } items[] = {
      {4, "                            Double checking."},
      {6, "                 A)   Path to Drop File :=    /bbs/node1/"},
      {7, "                 B)   BBS Name          :=    The Example BBS"},
      {8, "                 C)   SysOps Name       :=    Pat Elmore"},
      {9, "                 E)   # of in Aliases   :=    5"},
      {10, "                 F)   ALIAS.??? Path    :=    " + dir.path() + "/"},
      {11, "                 G)   Domain Name       :=    yourbbs.com"},
      {12, "                 H)   Anything before   :=    sub!"},
      {13, "                 I)   Using Environment %PCBDRIVE%%PCBDIR% for drop file path."},
      {15, "               ESC)   Abort.  Quit without saving"},
      {16, "                 Q)   Quit Modifying"},
      {18, "      Press the Letter of the Item to change or Q to quit and save."},
  };
  auto menuIntact = [&] {
    for (const auto& i : items)
      if (s.row(i.row) != i.text) return false;
    return true;
  };
  ASSERT_TRUE(menuIntact()) << s.text();
  EXPECT_EQ(0x0C, attrAt(4, 28));
  for (int r = 6; r <= 12; ++r) {
    EXPECT_EQ(0x09, attrAt(r, 17)) << r;
    EXPECT_EQ(0x0A, attrAt(r, 22)) << r;
    EXPECT_EQ(0x0B, attrAt(r, 46)) << r;
  }
  EXPECT_EQ(0x0A, attrAt(13, 22));
  EXPECT_EQ(0x0A, attrAt(15, 15));
  EXPECT_EQ(0x09, attrAt(16, 17));
  EXPECT_EQ(0x0C, attrAt(18, 6));

  // D, a digit, Enter and a cursor key (whose second code is the letter H)
  // only bring the menu back, with the refusal below it.
  for (std::string key : {"d", "5", "\r", "\x1bOA"}) {
    type(key);
    ASSERT_TRUE(p().waitFor([&] { return s.row(19) == "Not a Vaild Letter."; })) << s.text();
    p().drain(150);
    EXPECT_TRUE(menuIntact()) << key << "\n" << s.text();
    EXPECT_EQ(0x0C, attrAt(19, 0));
    EXPECT_EQ(18, s.cursorRow());
    EXPECT_EQ(67, s.cursorCol());
    EXPECT_FALSE(s.contains("like a subdomain?"));
  }
  // A lower-case letter works like its capital; the new value is shown.
  type("b");
  expect(" Enter the name of your BBS -> ");
  EXPECT_EQ(5, row("Enter the name of your BBS"));
  // Backspace (DEL or Ctrl-H) takes back the last character, on the screen too.
  type("New Bx\x7fo\x08");
  ASSERT_TRUE(p().waitFor([&] { return s.row(5) == " Enter the name of your BBS -> New B"; }))
      << s.text();
  EXPECT_EQ(36, s.cursorCol());
  type("oard\r");
  expect("BBS Name          :=    New Board");
  EXPECT_EQ("", s.row(19));
  // I answered with anything but Y turns the environment off again.
  type("i");
  expect("to use those, else hit any other key.");
  type("\r");
  expect("NOT Using Environment variables for drop file path.");
  type("\x1b");
  expect("Aborting without saving any changes to the file.");
  EXPECT_EQ(0, p().wait());
}

// On a UTF-8 terminal a character typed is erased whole. The board's and
// the sysop's names are kept in the PC character set the door shows callers
// (a character the PC set lacks as "?"); a path keeps the bytes typed.
TEST_F(Velmoset, Utf8AnswersAreErasedWholeAndNamesKeptInThePcSet) {
  dir.write("velmo.cfg", writtenFile(dir.path() + "/"));
  start();
  expectMenu();
  type("B");
  expect(" Enter the name of your BBS -> ");
  // Backspace takes back the x and then the whole two-byte e acute.
  type("Caf\xC3\xA9x\x7f\x7f\xC3\xA9 BBS \xE2\x82\xAC\r");
  expect("BBS Name          :=    Caf\xC3\xA9 BBS ?");
  type("C");
  expect("First and Last names -> ");
  type("Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez\r");
  expect("SysOps Name       :=    Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez");
  type("A");
  expect("Path -> ");
  type("/bbs/n\xC3\xB6x\x7f\x7f\xC3\xB6" "de/\r");
  expect("Path to Drop File :=    /bbs/n\xC3\xB6" "de/");
  type("q");
  expect("Press any key to exit");
  type("x");
  EXPECT_EQ(0, p().wait());
  std::string file = writtenFile(dir.path() + "/", "/bbs/n\xC3\xB6" "de/");
  file.replace(file.find("The Example BBS"), 15, "Caf\x82 BBS ?");
  file.replace(file.find("Pat Elmore"), 10, "Jos\x82 N\xA3\xA4" "ez");
  EXPECT_EQ(file, dir.read("velmo.cfg"));
}

// A name kept in the PC character set shows as its characters on a UTF-8
// terminal, in the review menu and in the question that names the board, and
// comes back byte for byte when saved unchanged.
TEST_F(Velmoset, PcNamesInTheFileShowAsTheirCharacters) {
  std::string file = writtenFile(dir.path() + "/");
  file.replace(file.find("The Example BBS"), 15, "Caf\x82 BBS");
  file.replace(file.find("Pat Elmore"), 10, "Jos\x82 N\xA3\xA4" "ez");
  dir.write("velmo.cfg", file);
  start();
  expectMenu();
  expect("BBS Name          :=    Caf\xC3\xA9 BBS");
  expect("SysOps Name       :=    Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez");
  type("c");
  expect(" Enter the SYSOP's name of Caf\xC3\xA9 BBS.");
  type("Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez\r");
  expectMenu();
  type("q");
  expect("Press any key to exit");
  type("x");
  EXPECT_EQ(0, p().wait());
  EXPECT_EQ(file, dir.read("velmo.cfg"));
}

TEST_F(Velmoset, EscapeLeavesTheFileAsItWas) {
  std::string file = "; my board\nuupath /x/\r\nDomain a.b ; mine\r\n\x1a junk after Ctrl-Z";
  dir.write("velmo.cfg", file);
  start();
  expectMenu();
  type("g");
  expect("BBSes Domain Name (ie- yourbbs.com) -> ");
  type("changed.example\r");
  expectMenu();
  type("\x1b");
  expect("You need to run the program again if you wanted to save it.");
  EXPECT_EQ(0, p().wait());
  auto& s = p().screen();
  EXPECT_EQ("", s.row(0));
  EXPECT_EQ("Aborting without saving any changes to the file.", s.row(1));
  EXPECT_EQ(0x0C, attrAt(1, 0));
  EXPECT_EQ(file, dir.read("velmo.cfg"));
  EXPECT_EQ("velmo.cfg", filesIn(dir));
}

TEST_F(Velmoset, WrittenFileComesBackByteForByte) {
  std::vector<std::string> files = {
      writtenFile(dir.path() + "/"),
      writtenFile(dir.path() + "/", "") + "BeforeName          \r\n" + kUseEnv,
      "BBSDir              /a b/\r\nSystemName          Odd;Board \r\nSysOpName           \r\n"
      "Domain              d\r\nMaxInAliases         7\r\nUUPath              /u/\r\n",
  };
  for (const auto& file : files) {
    dir.write("velmo.cfg", file);
    start();
    expectMenu();
    type("Q");
    expect("Press any key to exit");
    type("x");
    EXPECT_EQ(0, p().wait());
    EXPECT_EQ(file, dir.read("velmo.cfg"));
  }
}

TEST_F(Velmoset, HandEditedFileKeepsItsValuesAndExtraLines) {
  dir.write("velmo.cfg",
            "bbsdir /bbs/node1/\n"
            "; set up by hand\n"
            "UUPATH   /bbs/uucp/\n"
            "LogFileName   /var/log/velmo.log\n"
            "domain yourbbs.com   ; our domain\n"
            "SysopName Pat Elmore\n"
            "MaxInAliases 3\n"
            "SystemName The Example BBS\n");
  start();
  expectMenu();
  auto& s = p().screen();
  EXPECT_EQ("                 A)   Path to Drop File :=    /bbs/node1/", s.row(6));
  EXPECT_EQ("                 B)   BBS Name          :=    The Example BBS", s.row(7));
  EXPECT_EQ("                 C)   SysOps Name       :=    Pat Elmore", s.row(8));
  EXPECT_EQ("                 E)   # of in Aliases   :=    3", s.row(9));
  EXPECT_EQ("                 F)   ALIAS.??? Path    :=    /bbs/uucp/", s.row(10));
  EXPECT_EQ("                 G)   Domain Name       :=    yourbbs.com", s.row(11));
  EXPECT_EQ("                 H)   Anything before   :=", s.row(12));
  type("q");
  expect("Press any key to exit");
  type("x");
  EXPECT_EQ(0, p().wait());
  // Every line where it stood, the utility's own in its layout.
  EXPECT_EQ(
      "BBSDir              /bbs/node1/\r\n"
      "; set up by hand\r\n"
      "UUPath              /bbs/uucp/\r\n"
      "LogFileName   /var/log/velmo.log\r\n"
      "Domain              yourbbs.com   ; our domain\r\n"
      "SysOpName           Pat Elmore\r\n"
      "MaxInAliases        3\r\n"
      "SystemName          The Example BBS\r\n",
      dir.read("velmo.cfg"));
}

// A board configured by hand for Linux starts with the kit's Transport and
// has keywords of the mail tables: opening and saving it keeps every line.
TEST_F(Velmoset, HandWrittenFileStartingWithTransportSavesEveryLine) {
  dir.write("velmo.cfg",
            "Transport stdio\n"
            "BBSDir /sbbs/node1/\n"
            "SystemName Node 5 BBS\n"
            "SysopName Pat Elmore\n"
            "Domain yourbbs.com\n"
            "MaxInAliases 5\n"
            "UUPath /bbs/uucp/\n"
            "PostfixMaps /etc/postfix/bbs/\r\n"
            "InactivityTimeout 600\n");
  start();
  expectMenu();
  auto& s = p().screen();
  EXPECT_FALSE(s.contains("number of in-coming aliases per user"));
  EXPECT_EQ("                 A)   Path to Drop File :=    /sbbs/node1/", s.row(6));
  EXPECT_EQ("                 B)   BBS Name          :=    Node 5 BBS", s.row(7));
  EXPECT_EQ("                 C)   SysOps Name       :=    Pat Elmore", s.row(8));
  EXPECT_EQ("                 E)   # of in Aliases   :=    5", s.row(9));
  EXPECT_EQ("                 F)   ALIAS.??? Path    :=    /bbs/uucp/", s.row(10));
  EXPECT_EQ("                 G)   Domain Name       :=    yourbbs.com", s.row(11));
  type("q");
  expect("Press any key to exit");
  type("x");
  EXPECT_EQ(0, p().wait());
  EXPECT_EQ(
      "Transport stdio\r\n"
      "BBSDir              /sbbs/node1/\r\n"
      "SystemName          Node 5 BBS\r\n"
      "SysOpName           Pat Elmore\r\n"
      "Domain              yourbbs.com\r\n"
      "MaxInAliases        5\r\n"
      "UUPath              /bbs/uucp/\r\n"
      "PostfixMaps /etc/postfix/bbs/\r\n"
      "InactivityTimeout 600\r\n",
      dir.read("velmo.cfg"));
}

// G and H refuse what the door would refuse, by the same rules, with the
// refusal below the new prompt as E does.
TEST_F(Velmoset, DomainAndPrefixTheDoorWouldRefuseAreAskedAgain) {
  dir.write("velmo.cfg", writtenFile(dir.path() + "/"));
  start();
  expectMenu();
  // The refusal stands on the row below the prompt, whose field is empty.
  auto refused = [&](const std::string& prompt, const std::string& msg) {
    ASSERT_TRUE(p().waitFor([&] {
      int r = row(prompt);
      return r > 0 && p().screen().row(r + 1) == msg && p().screen().row(r) == prompt;
    })) << msg << "\n" << p().screen().text();
    EXPECT_EQ(0x0C, attrAt(row(msg), 0));
    EXPECT_EQ(row(prompt), p().screen().cursorRow());
  };
  const std::string domainPrompt = "BBSes Domain Name (ie- yourbbs.com) ->";
  const std::string domainFault = "Cannot be part of an address (letters, digits, - and .)!!  Try again!";
  type("g");
  for (std::string typed : {"your bbs.com", "", "yourbbs..com", "mail@yourbbs.com"}) {
    expect(domainPrompt);
    type(typed + "\r");
    refused(domainPrompt, domainFault);
  }
  type("new-bbs.example\r");
  expect("Domain Name       :=    new-bbs.example");

  const std::string prefixPrompt = "BBSes Domain Name (ie- subdomain!) ->";
  type("h");
  expect("like a subdomain?  if so hit Y here, otherwise N -> ");
  type("y");
  expect(prefixPrompt);
  type("sub!\r");
  refused(prefixPrompt, "Cannot go before an address name (a-z 0-9 . - _ +)!!  Try again!");
  type(std::string(51, 'p') + "\r");
  refused(prefixPrompt, "Longer than 50 characters!!  Try again!");
  type("-f\r");
  refused(prefixPrompt, "Cannot go before an address name (a-z 0-9 . - _ +)!!  Try again!");
  type("Mail.\r");
  expect("Anything before   :=    Mail.");
  type("q");
  expect("Press any key to exit");
  type("x");
  EXPECT_EQ(0, p().wait());
  std::string want = writtenFile(dir.path() + "/");
  want.replace(want.find("yourbbs.com"), 11, "new-bbs.example");
  EXPECT_EQ(want + "BeforeName          Mail.\r\n", dir.read("velmo.cfg"));
}

TEST_F(Velmoset, SaveThroughALinkReplacesTheFileItPointsTo) {
  ::mkdir(dir.file("etc").c_str(), 0755);
  dir.write("etc/velmo.cfg", "Domain  linked.example\n");
  ASSERT_EQ(0, ::symlink("etc/velmo.cfg", dir.file("velmo.cfg").c_str()));
  start();
  expectMenu();
  type("q");
  expect("Press any key to exit");
  type("x");
  EXPECT_EQ(0, p().wait());
  struct stat st;
  ASSERT_EQ(0, ::lstat(dir.file("velmo.cfg").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(std::string::npos, dir.read("etc/velmo.cfg").find("Domain              linked.example\r\n"));
  EXPECT_EQ("velmo.cfg", filesIn(dir).substr(4));  // "etc " and the link
}

TEST_F(Velmoset, SaveThatCannotBeWrittenReportsErrorAndKeepsTheFile) {
  std::string file = writtenFile(dir.path() + "/");
  dir.write("velmo.cfg", file);
  // The file may be written, the directory may not: no new file can be put
  // in its place.
  int uid = -1;
  ::chmod(dir.file("velmo.cfg").c_str(), 0666);
  if (::geteuid() == 0) {
    uid = 65534;
    ::chmod(dir.path().c_str(), 0755);
  } else {
    ::chmod(dir.path().c_str(), 0555);
  }
  start({"velmo.cfg"}, uid);
  if (!p().waitForText("Press the Letter of the Item") && !p().running()) {
    // 125 and 126: the harness could not become that user or enter the
    // directory (a temporary directory the user cannot reach).
    int status = p().wait();
    if (status == 125 || status == 126) GTEST_SKIP() << "cannot run as uid " << uid << " here";
  }
  expectMenu();
  type("q");
  expect("and create the file manually");
  EXPECT_EQ(0, p().wait());
  auto& s = p().screen();
  int r = row("Creating velmo.cfg ...ERROR!!");
  EXPECT_EQ(4, r);
  EXPECT_EQ(0x84, attrAt(r, 22));
  EXPECT_EQ("An error has occured creating the data file", s.row(5));
  // The last text follows "again," directly and wraps at the right edge.
  EXPECT_EQ("Re-run Setup program to try again.  If fails again,look in file named SYSOP.DOC", s.row(6));
  EXPECT_EQ("and create the file manually", s.row(7));
  EXPECT_FALSE(s.contains("SUCCESS"));
  EXPECT_EQ(file, dir.read("velmo.cfg"));
  EXPECT_EQ("velmo.cfg", filesIn(dir));
}

TEST_F(Velmoset, SignalRestoresTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    start();
    expect("Path -> ");
    std::size_t before = p().output().size();
    p().signal(sig);
    EXPECT_EQ(128 + sig, p().wait());
    // xterm's sequence for leaving the program's screen: endwin() ran.
    EXPECT_NE(std::string::npos, p().output().find("\x1b[?1049l", before)) << sig;
  }
}

// The terminal going away mid-question: the hang-up's SIGHUP ends the
// utility as that signal does, and nothing is written.
TEST_F(Velmoset, TheTerminalGoingAwayEndsItBySighupWithoutWriting) {
  start();
  expect("Path -> ");
  p().closeInput();
  EXPECT_EQ(128 + SIGHUP, p().wait());
  EXPECT_FALSE(dir.exists("velmo.cfg"));
}

TEST_F(Velmoset, DoorAcceptsTheWrittenFile) {
  for (bool both : {false, true}) {
    TempDir run;
    start({"velmo.cfg"}, -1, run.path());
    // The door also works with the TRASH.CAN the utility writes.
    answerAll(both, both, run.path(), both ? 'y' : 'n');
    ASSERT_EQ(both, run.exists("TRASH.CAN"));
    type("q");
    expect("Press any key to exit");
    type("x");
    ASSERT_EQ(0, p().wait());
    Process door;
    RunOptions o;
    o.argv = {VELMO_PATH, "velmo.cfg", "LOCAL"};
    o.cwd = run.path();
    o.env = {{"PCBDRIVE", "/bbs"}, {"PCBDIR", "/node1/"}};
    ASSERT_TRUE(door.start(o));
    ASSERT_TRUE(door.waitForText(support::shown(support::kNamePrompt))) << door.screen().text();
    door.send("Pat Elmore\r");
    EXPECT_TRUE(door.waitForText("Set up / Change incoming mail alias(es)", 8000))
        << door.screen().text();
    door.send("q");
    EXPECT_EQ(0, door.wait(8000));
  }
}

}  // namespace
