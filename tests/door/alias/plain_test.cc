// A caller without graphics: the alias screens as exact bytes over standard
// input and output, and the sysop's explanation screens for each terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/caller.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace support;

// Every piece starts with its line break, line feed before carriage return, and the last one ends
// without any, so the text can be joined between the screen clear and the prompt. It is compared
// byte for byte: the two spaces after "lowercase." and the missing stop after "checked" count.
const std::string kPlainExplanation =
    "\n\rMost always it is a good idea to use all lowercase in Internet E-mail names"
    "\n\rso all characters will be converted to lowercase.  Please do not enter anything"
    "\n\rvulgar or improper for a alias. It will most likely be checked"
    "\n\rAny spaces you enter will be converted to a period(.)"
    "\n\rYou do NOT need to add the domain name, just the alias.";
const std::string kPlainPause = "\n\r                Press <ENTER> or <RETURN> to continue";

// The caller already has an outgoing alias, so the door asks about changing it before it explains
// and prompts. The whole exchange is then compared as one string, from the key "b" to the pause.
TEST(AliasPlainCaller, OutgoingScreenBytes) {
  Board board;
  board.configure(Line::StdioPlain, board.aliasConfig(5));
  board.write("ALIAS.IN", "");
  board.write("ALIAS.OUT", "pat.elmore,old\r\n");
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board)) << c.p.output() << c.p.errors();
  // Lets the rest of the main screen arrive before the mark is taken; a late byte would otherwise
  // land at the front of the compared part.
  c.p.drain(200);
  std::size_t mark = c.p.output().size();
  c.send("b");
  ASSERT_TRUE(c.waitFor(kChange));
  c.send("y");
  ASSERT_TRUE(c.waitFor(kPrompt));
  // Typed with capitals and a space on purpose: the echo keeps "My Name", while the confirmation
  // and the file must show the stored form, "my.name".
  c.send("My Name\r");
  ASSERT_TRUE(c.waitFor(kConfirm));
  c.send("y");
  // "continue" is the last word of the pause line. The drain after it collects anything sent
  // beyond that, which would then fail the comparison.
  ASSERT_TRUE(c.waitForCount("continue", 1));
  c.p.drain(200);
  const std::string expected =
      "\x0c\n\r"
      "\n\ryou have old@example.org defined.\n\r"
      "Are you sure you want to change it (Y/N/R <R=remove it>)? "
      "\x0c\n\r" +
      kPlainExplanation + "\n\r\n\rAlias (up to 30 chrs) -> " + "My Name" +
      "\n\rmy.name@example.org is what you want? Y/N/Q "
      "\n\rChecking to see if my.name is already used or in trashcan"
      "\n\r\n\rmy.name passed the tests, setting it as your outbound address."
      "\n\rYou should make this address a incoming address also, so "
      "\n\rpeople can simply reply to your mail.\n\r"
      "\n\rUpdating files, Please wait..."
      "\n\rDONE!" +
      kPlainPause;
  EXPECT_EQ(expected, c.p.output().substr(mark));
  // Read while the door still waits at the pause, so the change must be on disk by then. The
  // caller's line is replaced, not joined by a second one.
  EXPECT_EQ("pat.elmore,my.name\r\n", board.read("ALIAS.OUT"));
  c.send("\r");
  // The main screen shown at the start is the first of the two, so a count of 2 proves the door
  // came back to it.
  ASSERT_TRUE(c.waitForCount(kMain, 2));
  c.send("q");
  EXPECT_EQ(0, c.p.wait());
}

TEST(AliasPlainCaller, IncomingMenuBytes) {
  Board board;
  // Two aliases held with a maximum of two: the menu expected below therefore offers removing and
  // quitting, but no adding.
  board.configure(Line::StdioPlain, board.aliasConfig(2));
  board.write("ALIAS.IN", "one,pat.elmore\r\ntwo,pat.elmore\r\n");
  board.write("ALIAS.OUT", "");
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board)) << c.p.output() << c.p.errors();
  c.p.drain(200);
  std::size_t mark = c.p.output().size();
  c.send("a");
  ASSERT_TRUE(c.waitFor("Quit"));
  c.send("r");
  ASSERT_TRUE(c.waitFor("(1-2,Q)? -> "));
  // A single key picks the entry, without a return; the question that follows must name the second
  // address.
  c.send("2");
  ASSERT_TRUE(c.waitFor("(Y/N)? "));
  c.p.drain(100);
  const std::string expected =
      "\x0c\n\r"
      "\n\rYou have the following address(es) set up for incoming messages"
      "\n\r to come to you:\n\r"
      "\n\r 1)  one@example.org\n\r"
      " 2)  two@example.org\n\r"
      "\n\rWould you like to: "
      "  R) Remove one  Q) Quit"
      "\n\r\n\rRemove which entry (1-2,Q)? -> "
      "\n\rAre you sure you want to delete two@example.org (Y/N)? ";
  EXPECT_EQ(expected, c.p.output().substr(mark));
  c.send("y");
  ASSERT_TRUE(c.waitForCount(kMain, 2));
  // The chosen line goes with its line end, and the other line stays as it was.
  EXPECT_EQ("one,pat.elmore\r\n", board.read("ALIAS.IN"));
}

struct ExplanationCase {
  const char* name;
  Line line;
  // The keys from the main screen to the name prompt: "b" for outgoing, "aa" for incoming, where
  // the first opens the menu and the second picks adding.
  std::string menuKeys;
  const char* file;       // the sysop's screen for this caller
  const char* otherFile;  // present too, but for the other terminal or screen
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const ExplanationCase& c, std::ostream* os) { *os << c.name; }

class Explanation : public ::testing::TestWithParam<ExplanationCase> {};

// The sysop's screen is sent as it is, in place of the built-in text; the
// screens for the other terminal and the other alias screen are not.
TEST_P(Explanation, TheSysopsScreenReplacesTheText) {
  const ExplanationCase& e = GetParam();
  Board board;
  board.configure(e.line, board.aliasConfig(5));
  board.write("ALIAS.IN", "");
  board.write("ALIAS.OUT", "");
  // Holds an escape sequence, a percent sign, backslashes, backticks and an @ code, which a
  // formatting or expanding step could alter. The file name in it makes the text differ from case
  // to case.
  const std::string screen = std::string("\x1b[1;35m") + e.file + " 100% C:\\PCB\\ `red` @X1F\r\n";
  board.write(e.file, screen);
  board.write(e.otherFile, "WRONG SCREEN\r\n");
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board)) << c.p.output() << c.p.errors();
  c.send(e.menuKeys);
  ASSERT_TRUE(c.waitFor(kPrompt)) << c.p.screen().text();
  EXPECT_NE(std::string::npos, c.p.output().find(screen)) << "sent byte for byte";
  EXPECT_EQ(0, c.count("Most always it is a good idea"));
  EXPECT_EQ(0, c.count("WRONG SCREEN"));
  // The lock's name is the file's with its last letter turned into X: OUT.ANS gives OUT.ANX. It
  // must be gone while the door still sits at the prompt.
  const std::string file = e.file;
  EXPECT_FALSE(board.exists(file.substr(0, file.size() - 1) + "X")) << "lock released";
}

// IncomingAnsi has the other alias screen beside its own; the remaining three have the same screen
// for the other terminal. The names become part of the test names, so they must be unique and free
// of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, Explanation,
    ::testing::Values(ExplanationCase{"OutgoingAnsi", Line::Local, "b", "OUT.ANS", "OUT.ASC"},
                      ExplanationCase{"IncomingAnsi", Line::Local, "aa", "IN.ANS", "OUT.ANS"},
                      ExplanationCase{"OutgoingPlain", Line::StdioPlain, "b", "OUT.ASC", "OUT.ANS"},
                      ExplanationCase{"IncomingPlain", Line::StdioPlain, "aa", "IN.ASC", "IN.ANS"}),
    [](const ::testing::TestParamInfo<ExplanationCase>& i) { return std::string(i.param.name); });

}  // namespace
