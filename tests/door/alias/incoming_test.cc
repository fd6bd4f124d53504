// The incoming alias menu through the real velmo, as a caller meets it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ascii.h"
#include "tests/support/board.h"
#include "tests/support/caller.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace support;

// Drives the velmo program as a scripted caller and compares both what it draws and the exact
// bytes it leaves in ALIAS.IN. A test builds a starting file, often with incomingFile(), opens the
// menu through Door::open(), answers prompts with send() or runSteps(), then looks at the screen
// and the file. The main screen and the menu have each come up once by the time open() succeeds,
// so a later wait for a count of 2 means that screen has come back. ALIAS.IN lines read alias,user
// while ALIAS.OUT lines read user,alias; Pat Elmore, the default caller, is the user pat.elmore.
const std::string kOut = "sue.root,boss\r\nbob.ray,bobby\r\n";

// The caller's aliases in1 ... inN among other callers' lines.
std::string incomingFile(int n) {
  std::string s = "taken,bob.ray\r\n";
  for (int i = 1; i <= n; ++i) {
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, a false
    // positive) on a literal added in front of a temporary string.
    s.append("in").append(std::to_string(i)).append(",pat.elmore\r\n");
    // After each fourth alias comes a line for pat.elmorex, a user who differs from the caller
    // only by a trailing letter. A prefix match on the user field would list it. For n = 10 these
    // lines are x4 and x8.
    if (i % 4 == 0) s.append("x").append(std::to_string(i)).append(",pat.elmorex\r\n");
  }
  return s;
}

// One list row as the menu draws it, with the slot right-aligned to two columns: slot 1 gives " 1)
// in1@" and slot 10 gives "10)  in10@", each followed by the domain. Tests compare whole rows, so
// the blanks count.
std::string row(int slot, const std::string& alias) {
  std::string n = std::to_string(slot);
  return (slot < 10 ? " " + n : n) + ")  " + alias + "@" + kDomain;
}

// One board and one caller per test. The caller is declared last and so destroyed first, before
// the board it was started on.
struct Door {
  Board board;
  Caller c;
  // Writes the configuration and both alias files before the door starts, then goes from the main
  // screen to the incoming menu with A. False means that the door did not start or the menu did
  // not come up; callers must assert on it, as the later steps assume an open menu.
  bool open(int maxIn, const std::string& in, const std::string& name = "Pat Elmore") {
    board.configure(Line::Local, board.aliasConfig(maxIn));
    board.write("ALIAS.IN", in);
    board.write("ALIAS.OUT", kOut);
    if (!c.startDoor(VELMO_PATH, board, name)) return false;
    c.send("a");
    return c.waitFor(kMenu);
  }
};

TEST(IncomingMenu, ListColoursAndAnAddedAliasAsTheLastRow) {
  Door d;
  ASSERT_TRUE(d.open(5, incomingFile(3))) << d.c.p.screen().text();
  Caller& c = d.c;
  c.p.drain(200);
  const harness::VtScreen& s = c.p.screen();
  EXPECT_EQ(kYellow, c.colourOf("You have the following address(es) set up for incoming messages"));
  EXPECT_EQ(kYellow, c.colourOf(" to come to you:"));
  // Rows are checked relative to the first alias, so the heading above may change its height
  // without breaking the test.
  int first = s.findRow(row(1, "in1"));
  ASSERT_GE(first, 0) << s.text();
  EXPECT_EQ(row(2, "in2"), s.row(first + 1));
  EXPECT_EQ(row(3, "in3"), s.row(first + 2));
  EXPECT_EQ(kCyan, c.colourOf(row(1, "in1")));
  EXPECT_EQ(kCyan, c.colourOf(row(3, "in3")));
  EXPECT_EQ(kBlue, c.colourOf(kMenu));
  EXPECT_EQ(kMagenta, c.colourOf("A) "));
  EXPECT_EQ(kYellow, c.colourOf("Add another"));
  EXPECT_EQ(kMagenta, c.colourOf("  R) "));
  EXPECT_EQ(kYellow, c.colourOf("Remove one"));
  EXPECT_EQ(kMagenta, c.colourOf("  Q) "));
  EXPECT_EQ(kYellow, c.colourOf("Quit"));
  // Three aliases fill first to first + 2 and one row stays blank, which puts the menu line at
  // first + 4.
  EXPECT_EQ(kMenu + "A) Add another  R) Remove one  Q) Quit", s.row(first + 4));
  c.send("a");
  std::string why;
  // The typed "Extra One" is stored as extra.one: lowered, with the blank turned into a period.
  ASSERT_TRUE(c.runSteps({{kPrompt, "Extra One\r"}, {kConfirm, "y"}}, &why)) << why;
  ASSERT_TRUE(c.waitFor(kPause)) << c.p.screen().text();
  EXPECT_EQ(kBlue, c.colourOf("Checking to see if extra.one is already used or in trashcan"));
  EXPECT_EQ(kCyanDim, c.colourOf("extra.one passed the tests, adding it to your list."));
  // Compares the whole file, so the lines of other callers must survive byte for byte and the new
  // line must come last.
  EXPECT_EQ(incomingFile(3) + "extra.one,pat.elmore\r\n", d.board.read("ALIAS.IN"));
  c.send("\r");
  ASSERT_TRUE(c.waitForCount(kMenu, 2));
  c.p.drain(200);
  int firstAgain = c.p.screen().findRow(row(1, "in1"));
  EXPECT_EQ(row(4, "extra.one"), c.p.screen().row(firstAgain + 3)) << c.p.screen().text();
  c.send("q");
  ASSERT_TRUE(c.waitForCount(kMain, 2));
  EXPECT_TRUE(c.p.screen().contains("extra.one@example.org"));
  // Adding an incoming alias must leave the outgoing file alone.
  EXPECT_EQ(kOut, d.board.read("ALIAS.OUT"));
}

// The complete bytes of ALIAS.IN before and after adding the alias "new"; line breaks and control
// bytes are part of the comparison.
struct AppendCase {
  const char* name;
  std::string before;
  std::string after;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of a dump of the object's bytes.
void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }

class IncomingAppend : public ::testing::TestWithParam<AppendCase> {};

// The added line stands on a line of its own and every old line stays.
TEST_P(IncomingAppend, NoLineLostOrChanged) {
  const AppendCase& a = GetParam();
  Door d;
  ASSERT_TRUE(d.open(5, a.before)) << d.c.p.screen().text();
  d.c.send("a");
  std::string why;
  ASSERT_TRUE(d.c.runSteps({{kPrompt, "new\r"}, {kConfirm, "y"}, {kPause, "\r"}}, &why)) << why;
  ASSERT_TRUE(d.c.waitForCount(kMenu, 2));
  EXPECT_EQ(a.after, d.board.read("ALIAS.IN"));
  // Checked once the menu is back, when the update is over and nothing of it may remain on the
  // board.
  EXPECT_EQ(std::vector<std::string>{}, d.board.leftovers()) << "lock and work files";
}

// The new line gets CR LF whatever the old lines end in, and an unfinished last line is closed
// first. A Ctrl-Z byte (0x1A) ends the text in DOS files, so the new line goes in front of it:
// "a,b" + 0x1A + "c,d" becomes a,b, then new, then 0x1A and c,d untouched. The literals are split
// after \x1a because a hex escape would swallow the following c as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncomingAppend,
    ::testing::Values(
        AppendCase{"EmptyFile", "", "new,pat.elmore\r\n"},
        AppendCase{"LastLineWithoutBreak", "a,b\r\nc,d", "a,b\r\nc,d\r\nnew,pat.elmore\r\n"},
        AppendCase{"LinesEndingInLfStayAsTheyAre", "a,b\nc,d\n", "a,b\nc,d\nnew,pat.elmore\r\n"},
        AppendCase{"CtrlZAtTheEnd", "a,b\r\n\x1a", "a,b\r\nnew,pat.elmore\r\n\x1a"},
        AppendCase{"TextAfterCtrlZIsKept", "a,b\x1a" "c,d\r\n",
                   "a,b\r\nnew,pat.elmore\r\n\x1a" "c,d\r\n"}),
    [](const ::testing::TestParamInfo<AppendCase>& i) { return std::string(i.param.name); });

// Fills the list exactly to its limit, with limits of 5, 1 and, for a setting of 12, ten slots.
// Both the menu text and the key itself are tested, since hiding the choice alone would not stop a
// caller from pressing A.
TEST(IncomingMenu, AtTheMaximumAIsNeitherOfferedNorAccepted) {
  struct Case {
    int maxIn;
    int held;
  } cases[] = {{5, 5}, {1, 1}, {12, 10}};  // twelve is hand-edited: ten slots stay the limit
  for (const Case& k : cases) {
    SCOPED_TRACE(k.maxIn);
    Door d;
    ASSERT_TRUE(d.open(k.maxIn, incomingFile(k.held)));
    d.c.p.drain(200);
    EXPECT_TRUE(d.c.p.screen().contains(kMenu + "  R) Remove one  Q) Quit"))
        << d.c.p.screen().text();
    EXPECT_FALSE(d.c.p.screen().contains("Add another"));
    // The drain above must have taken in the whole menu first, or late output would be counted as
    // an answer to A. An equal size afterwards means not even an echo was sent.
    std::size_t sent = d.c.p.output().size();
    d.c.send("a");
    d.c.p.drain(300);
    EXPECT_EQ(sent, d.c.p.output().size()) << "A does nothing";
    // Q still works, so the ignored key neither ended the door nor left it stuck in a prompt.
    d.c.send("q");
    ASSERT_TRUE(d.c.waitForCount(kMain, 2));
  }
}

// Only the caller's lines, in file order; past MaxInAliases (a hand-edited
// file) every one of them is listed, so that an alias that receives mail can
// be seen and removed, but no other is offered.
TEST(IncomingMenu, LoadsOnlyTheCallersLinesInFileOrderAllOfThemPastTheMaximum) {
  const std::string longAlias = "a.very.long.hand.edited.alias.name.of.fifty.chars";
  Door d;
  // Five of the seven lines are the caller's, one more than the maximum of 4. "pat.elmore,bob.ray"
  // has the caller's name in the alias field and must not count, while "Mine2 , PAT.ELMORE" must
  // match despite its blanks and capitals. The last line has no break.
  ASSERT_TRUE(d.open(4, "mine1,pat.elmore\r\n"
                        "theirs,pat.elmorex\r\n"
                        "pat.elmore,bob.ray\r\n"
                        "Mine2 , PAT.ELMORE\n" +
                            longAlias + ",pat.elmore\r\n"
                                        "mine4,pat.elmore\r\n"
                                        "mine5,pat.elmore"));
  d.c.p.drain(200);
  const harness::VtScreen& s = d.c.p.screen();
  int first = s.findRow(row(1, "mine1"));
  ASSERT_GE(first, 0) << s.text();
  EXPECT_EQ(row(2, "Mine2"), s.row(first + 1));
  // The name has 49 characters and must appear uncut on a single row, with mine4 directly below
  // it.
  EXPECT_EQ(row(3, longAlias), s.row(first + 2));
  EXPECT_EQ(row(4, "mine4"), s.row(first + 3));
  EXPECT_EQ(row(5, "mine5"), s.row(first + 4));
  EXPECT_FALSE(s.contains("theirs"));
  EXPECT_TRUE(s.contains("Would you like to:   R) Remove one  Q) Quit")) << s.text();
}

// Twelve lines of the caller in a hand-edited file with MaxInAliases 5: the
// ten slots are listed, any of them can be removed, the rest come up after.
TEST(IncomingMenu, PastTheMaximumTheTenSlotsAreListedAndAnyCanBeRemoved) {
  Door d;
  ASSERT_TRUE(d.open(5, incomingFile(12)));
  d.c.p.drain(200);
  const harness::VtScreen& s = d.c.p.screen();
  int first = s.findRow(row(1, "in1"));
  ASSERT_GE(first, 0) << s.text();
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(row(i, "in" + std::to_string(i)), s.row(first + i - 1));
  EXPECT_FALSE(s.contains("in11@"));
  EXPECT_FALSE(s.contains("Add another"));
  d.c.send("r");
  std::string why;
  // The prompt offers the ten listed slots, not the twelve lines in the file. A single key answers
  // it, without Enter.
  ASSERT_TRUE(d.c.runSteps({{"Remove which entry (1-9,A,Q <A is 10>)? -> ", "7"},
                            {"Are you sure you want to delete in7@example.org (Y/N)? ", "y"}},
                           &why))
      << why;
  // A removal ends on the main screen, not in the menu, so the list has to be opened again with A
  // below.
  ASSERT_TRUE(d.c.waitForCount(kMain, 2)) << d.c.p.screen().text();
  std::string expected = incomingFile(12);
  // 16 is the length of the line with its break: 3 for in7, 1 for the comma, 10 for pat.elmore and
  // 2 for CR LF.
  expected.erase(expected.find("in7,pat.elmore\r\n"), 16);
  EXPECT_EQ(expected, d.board.read("ALIAS.IN"));
  d.c.send("a");
  ASSERT_TRUE(d.c.waitForCount(kMenu, 2));
  d.c.p.drain(200);
  // Searches through the same reference s, which has to follow the live screen for the new rows to
  // be found.
  first = s.findRow(row(1, "in1"));
  ASSERT_GE(first, 0) << s.text();
  // With in7 gone, in8 moves up to slot 7 and in11 enters slot 10. Eleven lines remain, still
  // above the maximum of 5, so adding stays closed.
  EXPECT_EQ(row(7, "in8"), s.row(first + 6));
  EXPECT_EQ(row(10, "in11"), s.row(first + 9));
  EXPECT_FALSE(s.contains("Add another"));
}

// The last line ends at the end of the file instead of at a break, and must still be listed as
// slot 2.
TEST(IncomingMenu, LastLineWithoutBreakIsTheCallersToo) {
  Door d;
  ASSERT_TRUE(d.open(5, "a,b\r\nfirst,pat.elmore\r\nlast,pat.elmore"));
  d.c.p.drain(200);
  EXPECT_TRUE(d.c.p.screen().contains(row(2, "last"))) << d.c.p.screen().text();
}

// With an empty list, R leads to a message and a pause instead of asking for an entry, and Enter
// returns to the menu with the file unchanged.
TEST(IncomingMenu, NoneDefinedAndNothingToRemove) {
  Door d;
  ASSERT_TRUE(d.open(5, "taken,bob.ray\r\n"));
  Caller& c = d.c;
  c.p.drain(200);
  EXPECT_EQ(kCyan, c.colourOf("None defined"));
  c.send("r");
  ASSERT_TRUE(c.waitFor(kPause)) << c.p.screen().text();
  EXPECT_EQ(kMagenta, c.colourOf("Remove which entry"));
  EXPECT_EQ(kRedDim, c.colourOf("You do not have any entries entered!"));
  c.send("\r");
  ASSERT_TRUE(c.waitForCount(kMenu, 2));
  EXPECT_EQ("taken,bob.ray\r\n", d.board.read("ALIAS.IN"));
}

// held is the argument to incomingFile(); the test itself adds one more line of the caller. An
// empty after stands for "file unchanged", so a case cannot use it to expect an empty file.
struct RemoveCase {
  const char* name;
  int held;
  std::vector<Step> steps;
  bool toMainScreen;
  std::string after;
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.name; }

class IncomingRemove : public ::testing::TestWithParam<RemoveCase> {};

// A confirmed removal lands on the main screen, a cancelled one back in the menu. The duplicate
// z,y lines show whether the file was rewritten: they merge on a removal and both stay after a
// cancel.
TEST_P(IncomingRemove, FileAndWhereTheCallerLands) {
  const RemoveCase& r = GetParam();
  Door d;
  // A copy of in2 in capitals and a neighbouring duplicate of another line.
  const std::string before = incomingFile(r.held) + "IN2,PAT.ELMORE\r\nz,y\r\nz,y\r\n";
  ASSERT_TRUE(d.open(10, before));
  d.c.send("r");
  std::string why;
  ASSERT_TRUE(d.c.runSteps(r.steps, &why)) << why;
  if (r.toMainScreen) {
    ASSERT_TRUE(d.c.waitForCount(kMain, 2)) << d.c.p.screen().text();
  } else {
    ASSERT_TRUE(d.c.waitForCount(kMenu, 2)) << d.c.p.screen().text();
  }
  EXPECT_EQ(r.after.empty() ? before : r.after, d.board.read("ALIAS.IN"));
  EXPECT_EQ(std::vector<std::string>{}, d.board.leftovers()) << "lock and work files";
}

// Three aliases and the capitalised copy of the second: four entries.
const std::string kAsk4 = "Remove which entry (1-4,Q)? -> ";
const std::string kAsk3 = "Remove which entry (1-3,Q)? -> ";
// One key has to name the entry, so A stands in for the two-digit 10.
const std::string kAsk10 = "Remove which entry (1-9,A,Q <A is 10>)? -> ";

// In the first case entry 2 takes in2 and its copy IN2 along, leaving taken, in1, in3 and one z,y.
// In the last, in10 goes but IN2 stays, because it copies an alias that was not chosen;
// incomingFile(10) without in10 equals incomingFile(9), as no x line follows in9 or in10.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncomingRemove,
    ::testing::Values(
        RemoveCase{"SecondGoesWithItsCopyAndNeighboursMerge", 3,
                   {{kAsk4, "2"}, {"Are you sure you want to delete in2@example.org (Y/N)? ", "y"}},
                   true,
                   "taken,bob.ray\r\nin1,pat.elmore\r\nin3,pat.elmore\r\nz,y\r\n"},
        RemoveCase{"QAtTheEntryPrompt", 3, {{kAsk4, "q"}}, false, ""},
        RemoveCase{"NAtTheQuestion", 3,
                   {{kAsk4, "3"}, {"delete in3@example.org (Y/N)? ", "n"}}, false, ""},
        RemoveCase{"TheTenthWithA", 10,
                   {{kAsk10, "a"}, {"Are you sure you want to delete in10@example.org (Y/N)? ", "Y"}},
                   true,
                   incomingFile(9) + "IN2,PAT.ELMORE\r\nz,y\r\n"}),
    [](const ::testing::TestParamInfo<RemoveCase>& i) { return std::string(i.param.name); });

TEST(IncomingMenu, TenthRemovalLeavesTheOthersInOrder) {
  Door d;
  ASSERT_TRUE(d.open(10, incomingFile(10)));
  Caller& c = d.c;
  c.send("r");
  std::string why;
  ASSERT_TRUE(c.runSteps({{kAsk10, "a"}, {"in10@example.org (Y/N)? ", "y"}}, &why)) << why;
  ASSERT_TRUE(c.waitForCount(kMain, 2));
  c.p.drain(200);
  std::string expected = incomingFile(10);
  expected.erase(expected.find("in10,pat.elmore\r\n"), 17);
  EXPECT_EQ(expected, d.board.read("ALIAS.IN"));
  const harness::VtScreen& s = c.p.screen();
  // The main screen lists bare addresses without slot numbers, so row() is not used here.
  int first = s.findRow("in1@example.org");
  ASSERT_GE(first, 0) << s.text();
  for (int i = 2; i <= 9; ++i) EXPECT_EQ("in" + std::to_string(i) + "@example.org", s.row(first + i - 1));
  EXPECT_FALSE(s.contains("in10@"));
}

// Every count from one to ten: its list rows and its removal prompt.
TEST(IncomingMenu, RowsAndRemovalPromptForEachCount) {
  const char* prompts[] = {"(1-1,Q)? -> ", "(1-2,Q)? -> ", "(1-3,Q)? -> ", "(1-4,Q)? -> ",
                           "(1-5,Q)? -> ", "(1-6,Q)? -> ", "(1-7,Q)? -> ", "(1-8,Q)? -> ",
                           "(1-9,Q)? -> ", "(1-9,A,Q <A is 10>)? -> "};
  // Each count gets a fresh board and door, so no file or screen carries over from the count
  // before.
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    Door d;
    ASSERT_TRUE(d.open(10, incomingFile(n)));
    d.c.p.drain(100);
    const harness::VtScreen& s = d.c.p.screen();
    int first = s.findRow(row(1, "in1"));
    ASSERT_GE(first, 0) << s.text();
    for (int i = 1; i <= n; ++i) EXPECT_EQ(row(i, "in" + std::to_string(i)), s.row(first + i - 1));
    // The row below the last alias must be blank, which catches one row too many.
    EXPECT_EQ("", s.row(first + n));
    d.c.send("r");
    ASSERT_TRUE(d.c.waitFor(std::string("Remove which entry ") + prompts[n - 1])) << s.text();
    d.c.send("q");
    ASSERT_TRUE(d.c.waitForCount(kMenu, 2));
    EXPECT_EQ(incomingFile(n), d.board.read("ALIAS.IN"));
  }
}

TEST(IncomingMenu, RemovalPromptColours) {
  Door d;
  ASSERT_TRUE(d.open(10, incomingFile(3)));
  d.c.send("r");
  ASSERT_TRUE(d.c.waitFor(kAsk3));
  EXPECT_EQ(kMagenta, d.c.colourOf(kAsk3));
  // 9 is a digit but lies beyond the three entries, and x is no choice at all; 1 is the first key
  // that counts, so the question names in1.
  d.c.send("9x1");  // keys outside the table are ignored
  ASSERT_TRUE(d.c.waitFor("Are you sure you want to delete in1@example.org (Y/N)? "));
  EXPECT_EQ(kRedDim, d.c.colourOf("Are you sure you want to delete in1@example.org (Y/N)? "));
  d.c.send("n");
  ASSERT_TRUE(d.c.waitForCount(kMenu, 2));
}

struct ClaimCase {
  const char* typed;
  bool accepted;
};

TEST(IncomingMenu, UsedNamesAcrossBothFiles) {
  // Every line of ALIAS.IN counts, the caller's own included; in ALIAS.OUT
  // every other caller's alias counts (Ann's replies must not reach Pat),
  // the caller's own outgoing alias does not.
  const ClaimCase cases[] = {{"taken", false}, {"TAKEN", false}, {"in1", false},
                             {"bobby", false}, {"Boss", false},  {"mine.out", true},
                             {"sue.root", false}, {"free", true}};
  // For example, "Boss" is refused because sue.root sends as boss, while "mine.out" is accepted
  // because that line is Pat's own, and the file gains "mine.out,pat.elmore".
  for (const ClaimCase& k : cases) {
    SCOPED_TRACE(k.typed);
    Door d;
    ASSERT_TRUE(d.open(5, incomingFile(1)));
    // Read at the claim, under the file's lock: written while the menu is up.
    d.board.write("ALIAS.OUT", kOut + "PAT.ELMORE,Mine.Out\r\n");
    d.c.send("a");
    std::string why;
    ASSERT_TRUE(d.c.runSteps({{kPrompt, std::string(k.typed) + "\r"}, {kConfirm, "y"}}, &why)) << why;
    // The pause follows an accepted name as well as a refused one, so the outcome has to be read
    // from the message count and the file.
    ASSERT_TRUE(d.c.waitFor(kPause));
    d.c.p.drain(100);
    EXPECT_EQ(k.accepted ? 0 : 1, d.c.count(kUsed));
    std::string lowered = platform::lowered(k.typed);
    EXPECT_EQ(incomingFile(1) + (k.accepted ? lowered + ",pat.elmore\r\n" : ""),
              d.board.read("ALIAS.IN"));
    d.c.send("\r");
    ASSERT_TRUE(d.c.waitForCount(kMenu, 2));
  }
}

// Names refused on every board, before any file is read: role names
// (there is no TRASH.CAN here) and names a mail program takes for options.
TEST(IncomingMenu, RoleNamesAndOptionsAreRefusedWithoutATrashCan) {
  const struct {
    const char* typed;
    const char* message;
  } cases[] = {
      {"postmaster", "That name is in the trash can! No chance of getting it!"},
      {"Abuse", "That name is in the trash can! No chance of getting it!"},
      {"ROOT", "That name is in the trash can! No chance of getting it!"},
      {"-f", "Sorry, an alias may not begin with - or +."},
      {"+", "Sorry, an alias may not begin with - or +."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.typed);
    Door d;
    ASSERT_TRUE(d.open(5, incomingFile(1)));
    // Makes sure that the trash can message below comes from the door's own list of names and not
    // from a file on the board.
    ASSERT_FALSE(d.board.exists("TRASH.CAN"));
    d.c.send("a");
    std::string why;
    ASSERT_TRUE(d.c.runSteps({{kPrompt, std::string(k.typed) + "\r"}, {kConfirm, "y"}}, &why)) << why;
    ASSERT_TRUE(d.c.waitFor(kPause));
    d.c.p.drain(100);
    EXPECT_EQ(kRed, d.c.colourOf(k.message)) << d.c.p.screen().text();
    EXPECT_EQ(0, d.c.count("passed the tests"));
    EXPECT_EQ(incomingFile(1), d.board.read("ALIAS.IN"));
    EXPECT_EQ(kOut, d.board.read("ALIAS.OUT"));
    d.c.send("\r");
    ASSERT_TRUE(d.c.waitForCount(kMenu, 2));
  }
}

// Comma and blank each turn into a period, so "Elmore, Pat" becomes elmore..pat. The old line is
// recognised by that form and the new one written with it, leaving a single comma as the field
// separator.
TEST(IncomingMenu, ACommaInTheCallersNameCannotSplitTheFields) {
  Door d;
  ASSERT_TRUE(d.open(5, "old,elmore..pat\r\n", "Elmore, Pat"));
  d.c.p.drain(100);
  EXPECT_TRUE(d.c.p.screen().contains(row(1, "old"))) << d.c.p.screen().text();
  d.c.send("a");
  std::string why;
  ASSERT_TRUE(d.c.runSteps({{kPrompt, "new\r"}, {kConfirm, "y"}, {kPause, "\r"}}, &why)) << why;
  ASSERT_TRUE(d.c.waitForCount(kMenu, 2));
  EXPECT_EQ("old,elmore..pat\r\nnew,elmore..pat\r\n", d.board.read("ALIAS.IN"));
}

// N and Q part ways: N asks for a name again, Q gives up and returns to the menu. Neither the
// rejected "one" nor the abandoned "two" may reach the file.
TEST(IncomingMenu, QAtTheConfirmationGoesToTheMenuAndNEntersAgain) {
  Door d;
  ASSERT_TRUE(d.open(5, incomingFile(1)));
  d.c.send("a");
  std::string why;
  ASSERT_TRUE(d.c.runSteps({{kPrompt, "one\r"}, {kConfirm, "n"}}, &why)) << why;
  ASSERT_TRUE(d.c.waitForCount(kPrompt, 2));
  d.c.send("two\r");
  ASSERT_TRUE(d.c.waitFor("two@example.org " + kConfirm));
  d.c.send("q");
  ASSERT_TRUE(d.c.waitForCount(kMenu, 2));
  EXPECT_EQ(incomingFile(1), d.board.read("ALIAS.IN"));
}

}  // namespace
