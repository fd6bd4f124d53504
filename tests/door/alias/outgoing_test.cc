// The outgoing alias screen through the real velmo, as a caller meets it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/caller.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

namespace {

using namespace support;

// Plays a caller through the outgoing alias screen of the velmo program and checks texts, colours,
// the way back to the main screen and the exact contents of both alias files. A test writes the
// files, starts the door, presses B and answers the prompts. A caller without an alias is asked
// for a name at once; one who has an alias first gets the kChange question. The name is then
// confirmed, checked and, if accepted, written to ALIAS.OUT, after which a pause leads back. The
// constants here are the file pieces the tests join, so their order and line breaks matter.
const std::string kOthersIn = "taken,bob.ray\r\nboss,jo.other\r\n";
// ALIAS.OUT puts the user first, the reverse of ALIAS.IN: sue.root sends as boss and bob.ray as
// bobby.
const std::string kOthersOut = "sue.root,boss\r\nbob.ray,bobby\r\n";
const std::string kMine = "pat.elmore,old\r\n";
// Placed behind kMine in some cases, so that a line replaced where it stood can be told from one
// removed and added at the end.
const std::string kAfter = "ann.lee,ann\r\n";

// Walks the complete path of an accepted name once, including keys that must be ignored at the
// confirmation and at the pause.
TEST(OutgoingScreen, NewAliasShowsEveryTextInItsColourAndLandsLast) {
  Board board;
  board.configure(Line::Local, board.aliasConfig(5));
  board.write("ALIAS.IN", kOthersIn);
  board.write("ALIAS.OUT", kOthersOut);
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board)) << c.p.screen().text();
  c.send("b");
  ASSERT_TRUE(c.waitFor(kPrompt)) << c.p.screen().text();
  EXPECT_EQ(kCyan, c.colourOf("Most always it is a good idea to use all lowercase in Internet E-mail names"));
  EXPECT_EQ(kCyan, c.colourOf("so all characters will be converted to lowercase.  Please do not enter anything"));
  EXPECT_EQ(kCyan, c.colourOf("vulgar or improper for a alias. It will most likely be checked"));
  EXPECT_EQ(kBlue, c.colourOf("Any spaces you enter will be converted to a period(.)"));
  EXPECT_EQ(kGreen, c.colourOf("You do NOT need to add the domain name, just the alias."));
  EXPECT_EQ(kYellow, c.colourOf(kPrompt));
  // Everything from the at-sign on is cut, capitals are lowered and the blank becomes a period, so
  // the board's own domain follows new.name in the question.
  c.send("New Name@elsewhere.net\r");
  ASSERT_TRUE(c.waitFor("new.name@example.org " + kConfirm)) << c.p.screen().text();
  EXPECT_EQ(kRed, c.colourOf("new.name@example.org is what you want?"));
  c.send("x");  // only Y, N and Q answer
  c.p.drain(200);
  // The check starts only after a Y, so its first message must not have appeared yet.
  EXPECT_EQ(0, c.count("Checking to see"));
  c.send("y");
  ASSERT_TRUE(c.waitFor(kPause)) << c.p.screen().text();
  EXPECT_EQ(kBlue, c.colourOf("Checking to see if new.name is already used or in trashcan"));
  EXPECT_EQ(kCyanDim, c.colourOf("new.name passed the tests, setting it as your outbound address."));
  EXPECT_EQ(kCyanDim, c.colourOf("You should make this address a incoming address also, so"));
  EXPECT_EQ(kCyanDim, c.colourOf("people can simply reply to your mail."));
  EXPECT_EQ(kCyanDim, c.colourOf("Updating files, Please wait..."));
  EXPECT_EQ(kRed, c.colourOf("DONE!"));
  EXPECT_EQ(kCyan, c.colourOf("                          Press <"));
  EXPECT_EQ(kRed, c.colourOf("ENTER"));
  EXPECT_EQ(kCyan, c.colourOf(kPause));
  EXPECT_EQ(kOthersOut + "pat.elmore,new.name\r\n", board.read("ALIAS.OUT"));
  c.send("x ");  // only Enter ends the pause
  c.p.drain(300);
  // The one main screen counted here is the one from the start of the door; a second would mean
  // that x or the blank had ended the pause.
  EXPECT_EQ(1, c.count(kMain));
  c.send("\r");
  ASSERT_TRUE(c.waitForCount(kMain, 2));
  c.p.drain(200);
  EXPECT_TRUE(c.p.screen().contains("new.name@example.org")) << c.p.screen().text();
  // The screen advises making the address an incoming one as well, but must not do so by itself.
  EXPECT_EQ(kOthersIn, board.read("ALIAS.IN"));
  c.send("q");
  EXPECT_EQ(0, c.p.wait());
}

// before and after are whole contents of ALIAS.OUT. The steps have to begin with kChange if before
// holds a line of the caller, and with kPrompt if it does not.
struct WayCase {
  const char* name;
  std::string before;
  std::vector<Step> steps;
  std::string after;
  const char* outgoingShown;  // the main screen's row under the outgoing heading
};

// Lets GoogleTest name the case in its messages rather than print raw bytes.
void PrintTo(const WayCase& c, std::ostream* os) { *os << c.name; }

class OutgoingWays : public ::testing::TestWithParam<WayCase> {};

// Every way through the screen leads back to the main screen, with the file
// exactly as the answers ask.
TEST_P(OutgoingWays, FileAndMainScreenAfterwards) {
  const WayCase& w = GetParam();
  Board board;
  board.configure(Line::Local, board.aliasConfig(5));
  board.write("ALIAS.IN", kOthersIn);
  board.write("ALIAS.OUT", w.before);
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board)) << c.p.screen().text();
  c.send("b");
  std::string why;
  // Pairs a prompt with the keys that answer it, in order; a step whose prompt does not come up
  // fails here with the reason in why.
  ASSERT_TRUE(c.runSteps(w.steps, &why)) << why;
  ASSERT_TRUE(c.waitForCount(kMain, 2)) << c.p.screen().text();
  c.p.drain(200);
  EXPECT_EQ(w.after, board.read("ALIAS.OUT"));
  EXPECT_EQ(kOthersIn, board.read("ALIAS.IN"));
  const harness::VtScreen& s = c.p.screen();
  // Finds the heading first and compares the row below it, because the same address could also
  // stand elsewhere on the screen.
  int heading = s.findRow("Messages going out from you will be alias addresses as from:");
  ASSERT_GE(heading, 0) << s.text();
  EXPECT_EQ(w.outgoingShown, s.row(heading + 1));
  EXPECT_EQ(std::vector<std::string>{}, board.leftovers()) << "lock and work files";
  c.send("q");
  EXPECT_EQ(0, c.p.wait());
}

// Replacing drops the old line and adds the new one at the end, so ann.lee's line moves ahead of
// it. In ThirtyCharactersAtMost the 26 letters and 0123 already make 30, so the two odd bytes and
// 456 are all dropped. The literal is split after \xe9 because 4 would otherwise be read as part
// of the hex escape. The pat.elmorex line must be left alone, as the user field has to match
// whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutgoingWays,
    ::testing::Values(
        WayCase{"KeepWithN", kOthersOut + kMine + kAfter, {{kChange, "n"}},
                kOthersOut + kMine + kAfter, "old@example.org"},
        WayCase{"RemoveWithR", kOthersOut + kMine + kAfter,
                {{kChange, "r"}}, kOthersOut + kAfter, "None defined"},
        WayCase{"ReplaceLeavesOneLineAtTheEnd", kOthersOut + kMine + kAfter,
                {{kChange, "y"}, {kPrompt, "Fresh\r"}, {kConfirm, "y"}, {kPause, "\r"}},
                kOthersOut + kAfter + "pat.elmore,fresh\r\n", "fresh@example.org"},
        WayCase{"QuitAtTheConfirmation", kOthersOut + kMine,
                {{kChange, "y"}, {kPrompt, "x\r"}, {kConfirm, "q"}}, kOthersOut + kMine,
                "old@example.org"},
        WayCase{"NoAliasQuitAtTheConfirmation", kOthersOut, {{kPrompt, "x\r"}, {kConfirm, "Q"}},
                kOthersOut, "None defined"},
        // Hand-edited: blanks and capitals in the user field, no final break.
        WayCase{"HandEditedLineIsTheCallers", kOthersOut + "PAT.ELMORE , old",
                {{kChange, "r"}}, kOthersOut, "None defined"},
        // The line input keeps 30 characters and refuses control and 8-bit bytes.
        WayCase{"ThirtyCharactersAtMost", kOthersOut,
                {{kPrompt, "abcdefghijklmnopqrstuvwxyz0123\x01\xe9" "456\r"}, {kConfirm, "y"}, {kPause, "\r"}},
                kOthersOut + "pat.elmore,abcdefghijklmnopqrstuvwxyz0123\r\n",
                "abcdefghijklmnopqrstuvwxyz0123@example.org"},
        WayCase{"OtherCallersLookalikeIsNotTheCallers", kOthersOut + "pat.elmorex,theirs\r\n",
                {{kPrompt, "mine\r"}, {kConfirm, "y"}, {kPause, "\r"}},
                kOthersOut + "pat.elmorex,theirs\r\npat.elmore,mine\r\n", "mine@example.org"}),
    [](const ::testing::TestParamInfo<WayCase>& i) { return std::string(i.param.name); });

// With an alias defined, N at the confirmation goes back to the kChange question, not straight to
// the name prompt. It is drawn directly below the confirmation, so both texts are on the screen
// together.
TEST(OutgoingScreen, NAtTheConfirmationAsksAgainOnTheSameScreen) {
  Board board;
  board.configure(Line::Local, board.aliasConfig(5));
  board.write("ALIAS.IN", kOthersIn);
  board.write("ALIAS.OUT", kOthersOut + kMine);
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board));
  c.send("b");
  std::string why;
  ASSERT_TRUE(c.runSteps({{kChange, "y"}, {kPrompt, "x\r"}, {kConfirm, "n"}}, &why)) << why;
  ASSERT_TRUE(c.waitForCount("you have old@example.org defined.", 2)) << c.p.screen().text();
  c.p.drain(200);
  const harness::VtScreen& s = c.p.screen();
  int confirm = s.findRow("x@example.org " + shown(kConfirm));
  int again = s.findRow("you have old@example.org defined.");
  ASSERT_GE(confirm, 0) << s.text();
  EXPECT_EQ(confirm + 1, again) << "asked below the confirmation, screen not cleared:\n" << s.text();
  EXPECT_EQ(kBlue, c.colourOf("you have old@example.org defined."));
  EXPECT_EQ(kBlue, c.colourOf(kChange));
  // N means something else at this question: keep the old alias and return to the main screen.
  c.send("n");
  ASSERT_TRUE(c.waitForCount(kMain, 2));
  EXPECT_EQ(kOthersOut + kMine, board.read("ALIAS.OUT"));
  c.send("q");
  EXPECT_EQ(0, c.p.wait());
}

TEST(OutgoingScreen, NWithoutAnAliasEntersTheNameAgain) {
  Board board;
  board.configure(Line::Local, board.aliasConfig(5));
  board.write("ALIAS.IN", kOthersIn);
  board.write("ALIAS.OUT", kOthersOut);
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board));
  c.send("b");
  std::string why;
  ASSERT_TRUE(c.runSteps({{kPrompt, "x\r"}, {kConfirm, "n"}}, &why)) << why;
  ASSERT_TRUE(c.waitForCount(kPrompt, 2)) << c.p.screen().text();
  c.p.drain(200);
  EXPECT_FALSE(c.p.screen().contains("x@example.org")) << "the entry starts on a cleared screen";
  // At the name prompt q is ordinary text and becomes a name to confirm; only at the confirmation
  // does it quit.
  c.send("q\r");
  ASSERT_TRUE(c.waitFor(kConfirm));
  c.send("q");
  ASSERT_TRUE(c.waitForCount(kMain, 2));
  EXPECT_EQ(kOthersOut, board.read("ALIAS.OUT"));
}

// typed goes to the name prompt, shown is its normalised form, and message is the refusal expected
// after Y.
struct RefusalCase {
  const char* name;
  const char* typed;
  const char* shown;  // the name as the confirmation shows it
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class OutgoingRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Each refused name: the message in bright red, the pause, the main screen,
// and neither alias file touched.
TEST_P(OutgoingRefusals, MessagePauseAndNoFileChanged) {
  const RefusalCase& r = GetParam();
  Board board;
  board.configure(Line::Local, board.aliasConfig(5));
  board.write("ALIAS.IN", kOthersIn);
  board.write("ALIAS.OUT", kOthersOut + kMine);
  // Holds a capitalised line and a last line without a break, so the cases can show that both are
  // still matched.
  board.write("TRASH.CAN", "Root\r\npostmaster\r\nabuse");
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board));
  c.send("b");
  std::string why;
  // Stops before the confirmation, which is checked by hand below because the exact name in it is
  // part of the test.
  ASSERT_TRUE(c.runSteps({{kChange, "y"}, {kPrompt, std::string(r.typed) + "\r"}}, &why)) << why;
  // Typed text is shown as it is: a backquote starts no colour token.
  const std::string confirm = "\n\r" + std::string(r.shown) + "@example.org is what you want? Y/N/Q ";
  // The leading line break ties the name to the start of its row. For EmptyName the text is only
  // "@example.org is what you want?", which would otherwise match behind a name as well.
  ASSERT_TRUE(c.waitForCount(confirm, 1)) << c.p.screen().text();
  // A bad name is still offered for confirmation; the refusal comes only after Y.
  c.send("y");
  ASSERT_TRUE(c.waitFor(kPause)) << c.p.screen().text();
  c.p.drain(100);
  EXPECT_EQ(kRed, c.colourOf(r.message)) << c.p.screen().text();
  EXPECT_EQ(0, c.count("passed the tests"));
  // No node waits on this caller's pause.
  EXPECT_EQ(std::vector<std::string>{}, board.leftovers()) << "lock and work files";
  c.send("\r");
  ASSERT_TRUE(c.waitForCount(kMain, 2));
  // The old alias must survive a refused replacement, so it may not be removed before the new name
  // has passed.
  EXPECT_EQ(kOthersOut + kMine, board.read("ALIAS.OUT"));
  EXPECT_EQ(kOthersIn, board.read("ALIAS.IN"));
  c.send("q");
  EXPECT_EQ(0, c.p.wait());
}

// Plain pointers, to fit the message field of RefusalCase. kUsed is a string object, so the cases
// below take its c_str(), which stays valid only while kUsed lives unchanged.
const char* kBadChars = "Sorry, an alias may only hold the letters a to z, the digits 0 to 9 and . - _ +";
const char* kBadPeriods =
    "Sorry, an alias may not begin or end with a period or hold two in a row.";
const char* kTrash = "That name is in the trash can! No chance of getting it!";
const char* kOptionStart = "Sorry, an alias may not begin with - or +.";

// The names are judged in their normalised form: " lead" turns into .lead and fails on the period,
// and "Bob Ray" turns into bob.ray, a user in ALIAS.OUT. An at-sign in first place is not cut, so
// "@x" is a bad character and not an empty name. Even the caller's own current alias, old, counts
// as used.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutgoingRefusals,
    ::testing::Values(RefusalCase{"EmptyName", "", "", "Sorry, an alias cannot be empty."},
                      RefusalCase{"AtSignFirst", "@x", "@x", kBadChars},
                      RefusalCase{"UucpBang", "a!b", "a!b", kBadChars},
                      RefusalCase{"Percent", "a%b", "a%b", kBadChars},
                      RefusalCase{"Backquote", "`Red`x", "`red`x", kBadChars},
                      RefusalCase{"LeadingBlank", " lead", ".lead", kBadPeriods},
                      RefusalCase{"TwoPeriods", "a..b", "a..b", kBadPeriods},
                      RefusalCase{"CapitalisedTrashLine", "ROOT", "root", kTrash},
                      RefusalCase{"TrashLastLineWithoutBreak", "abuse", "abuse", kTrash},
                      RefusalCase{"OwnCurrentAlias", "old", "old", kUsed.c_str()},
                      RefusalCase{"AnothersOutgoingAlias", "BOBBY", "bobby", kUsed.c_str()},
                      RefusalCase{"AnotherCallersDefaultName", "Bob Ray", "bob.ray", kUsed.c_str()},
                      // jo.other stands only in ALIAS.IN, as a user.
                      RefusalCase{"DefaultNameFromTheOtherFile", "jo.other", "jo.other", kUsed.c_str()},
                      RefusalCase{"TheSysopsDefaultName", "Sam Sysop@bbs", "sam.sysop", kUsed.c_str()},
                      // Pat sending as the address whose mail goes to Bob.
                      RefusalCase{"AnothersIncomingAlias", "Taken", "taken", kUsed.c_str()},
                      // Role names are refused though TRASH.CAN does not hold them.
                      RefusalCase{"RoleNameNotInTheTrashCan", "Mailer-Daemon", "mailer-daemon", kTrash},
                      RefusalCase{"RoleNameInCapitals", "HOSTMASTER", "hostmaster", kTrash},
                      RefusalCase{"OptionDash", "-f", "-f", kOptionStart},
                      RefusalCase{"PlusAlone", "+", "+", kOptionStart},
                      RefusalCase{"PlusFirst", "+list", "+list", kOptionStart}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// The door suggests it: the caller's own incoming alias may be their
// outgoing one too, and ALIAS.IN stays as it was.
TEST(OutgoingScreen, TheCallersOwnIncomingAliasMayGoOut) {
  Board board;
  board.configure(Line::Local, board.aliasConfig(5));
  // Alias and user are both in capitals here, so the claim succeeds only if the line is recognised
  // as Pat's regardless of case. Compare AnothersIncomingAlias, where the same kind of line
  // belongs to Bob and the name is refused.
  board.write("ALIAS.IN", kOthersIn + "Mine.In,PAT.ELMORE\r\n");
  board.write("ALIAS.OUT", kOthersOut);
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board));
  c.send("b");
  std::string why;
  ASSERT_TRUE(c.runSteps({{kPrompt, "mine.in\r"}, {kConfirm, "y"}, {kPause, "\r"}}, &why)) << why;
  ASSERT_TRUE(c.waitForCount(kMain, 2));
  EXPECT_EQ(0, c.count(kUsed));
  // The outgoing line holds the lowered name, while the hand-written capitals in ALIAS.IN stay as
  // they are.
  EXPECT_EQ(kOthersOut + "pat.elmore,mine.in\r\n", board.read("ALIAS.OUT"));
  EXPECT_EQ(kOthersIn + "Mine.In,PAT.ELMORE\r\n", board.read("ALIAS.IN"));
}

// The counterpart of TheSysopsDefaultName: sam.sysop is refused to Pat but accepted when Sam Sysop
// is the caller, since it is then the caller's own default name.
TEST(OutgoingScreen, TheSysopMayTakeTheSysopsDefaultName) {
  Board board;
  board.configure(Line::Local, board.aliasConfig(5));
  board.write("ALIAS.IN", kOthersIn);
  board.write("ALIAS.OUT", kOthersOut);
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board, "Sam Sysop"));
  c.send("b");
  std::string why;
  ASSERT_TRUE(c.runSteps({{kPrompt, "sam.sysop\r"}, {kConfirm, "y"}, {kPause, "\r"}}, &why)) << why;
  ASSERT_TRUE(c.waitForCount(kMain, 2));
  // User and alias are the same here, and the line is written all the same.
  EXPECT_EQ(kOthersOut + "sam.sysop,sam.sysop\r\n", board.read("ALIAS.OUT"));
}

}  // namespace
