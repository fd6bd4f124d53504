// Two callers on two nodes confirm the same new name at the same moment, or
// one a moment after the other on a slow node.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/caller.h"
#include "tests/support/run.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace support;

TEST(TwoNodes, SameNameConfirmedAtOnceIsGivenToExactlyOne) {
  struct Case {
    const char* menuKeys;  // to the name prompt
    const char* file;
    const char* success;
  } cases[] = {
      {"aa", "ALIAS.IN", "shared passed the tests, adding it to your list."},
      {"b", "ALIAS.OUT", "shared passed the tests, setting it as your outbound address."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    Board board;
    board.configure(Line::Local, board.aliasConfig(5));
    board.write("ALIAS.IN", "keep,jo.other\r\n");
    board.write("ALIAS.OUT", "jo.other,keep\r\n");
    const std::string before = board.read(k.file);
    const char* names[] = {"Ann Lee", "Bob Ray"};
    Caller nodes[2];
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(nodes[i].startDoor(VELMO_PATH, board, names[i])) << nodes[i].p.screen().text();
      nodes[i].send(k.menuKeys);
      ASSERT_TRUE(nodes[i].waitFor(kPrompt));
      nodes[i].send("shared\r");
      ASSERT_TRUE(nodes[i].waitFor(kConfirm));
    }
    nodes[0].send("y");
    nodes[1].send("y");
    int winners = 0, refused = 0, winner = -1;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(nodes[i].waitFor(kPause)) << nodes[i].p.screen().text();
      nodes[i].p.drain(100);
      if (nodes[i].count(k.success) == 1) ++winners, winner = i;
      if (nodes[i].count(kUsed) == 1) ++refused;
    }
    EXPECT_EQ(1, winners);
    EXPECT_EQ(1, refused);
    ASSERT_GE(winner, 0);
    const std::string user = winner == 0 ? "ann.lee" : "bob.ray";
    const std::string line = std::string(k.file) == "ALIAS.IN" ? "shared," + user : user + ",shared";
    EXPECT_EQ(before + line + "\r\n", board.read(k.file));
    for (Caller& n : nodes) {
      n.send("\r");
      n.send(std::string(k.file) == "ALIAS.IN" ? "qq" : "q");
      EXPECT_EQ(0, n.p.wait());
    }
  }
}

// Another node holds ALIAS.IN while this caller confirms, and claims the same
// name before it lets go. The door waits for the lock, reads the file afresh
// and refuses the name: the test is made on what is there once it holds the
// lock, not on what was there before.
TEST(TwoNodes, ANameTakenWhileWaitingForTheLockIsRefused) {
  Board board;
  board.configure(Line::Local, board.aliasConfig(5));
  const std::string before = "keep,jo.other\r\n";
  board.write("ALIAS.IN", before);
  board.write("ALIAS.OUT", "");
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board));
  c.send("aa");
  ASSERT_TRUE(c.waitFor(kPrompt));
  c.send("shared\r");
  ASSERT_TRUE(c.waitFor(kConfirm));
  board.write("ALIAS.IX", "");  // the other node's lock
  c.send("y");
  c.p.drain(1500);
  EXPECT_EQ(0, c.count(kUsed));
  EXPECT_EQ(0, c.count("passed the tests"));
  EXPECT_EQ(before, board.read("ALIAS.IN")) << "nothing written while the lock is the other's";
  board.write("ALIAS.IN", before + "shared,ann.lee\r\n");
  ASSERT_EQ(0, ::unlink(board.path("ALIAS.IX").c_str()));
  ASSERT_TRUE(c.waitFor(kPause)) << c.p.screen().text();
  c.p.drain(100);
  EXPECT_EQ(1, c.count(kUsed)) << c.p.screen().text();
  EXPECT_EQ(before + "shared,ann.lee\r\n", board.read("ALIAS.IN"));
  EXPECT_FALSE(board.exists("ALIAS.IX"));
}

// Starts the door for a local caller `name` as Caller::startDoor does, run
// by `launcher` (empty: directly). False when it did not reach the main
// screen.
bool startDoorUnder(Caller& c, const std::vector<std::string>& launcher, const Board& board, const std::string& name) {
  harness::RunOptions o;
  o.argv = launcher;
  o.argv.insert(o.argv.end(), {VELMO_PATH, board.configFile(), "LOCAL"});
  o.cwd = board.doorDir();
  // A sanitizer's leak check cannot run under ptrace.
  const char* asan = ::getenv("ASAN_OPTIONS");
  o.env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"});
  if (!c.start(o) || !c.waitFor(kNamePrompt)) return false;
  c.send(name + "\r");
  return c.waitFor(kMain);
}

// Pat adds the incoming alias "xname" on a slow node (every lock and rename
// held back a while before it enters the kernel) while Sam sets the outgoing
// alias "xname" on another node, confirming at several moments after Pat:
// before Pat's first lock, during Pat's change and after it.
// No address may end with two owners: a node that judged the name on one
// hold of the other file's lock and changed its own file under another
// hold lets the second node's whole change fall between the two, and both
// are told they passed. Exactly one of them passes, and the files say so.
TEST(TwoNodes, AnIncomingAndAnOutgoingClaimOfOneNameNeverBothPass) {
  const std::string strace = support::usableStrace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed or may not trace here";
  constexpr int kDelayMs = 120;
  const std::vector<std::string> slow = {strace, "-f", "-qq", "-o", "/dev/null", "-e",
                                         "inject=linkat,rename,renameat,renameat2:delay_enter=" +
                                             std::to_string(kDelayMs * 1000)};
  const std::string patPassed = "xname passed the tests, adding it to your list.";
  const std::string samPassed = "xname passed the tests, setting it as your outbound address.";
  for (int offsetMs : {0, kDelayMs, kDelayMs * 5 / 2, kDelayMs * 5}) {
    SCOPED_TRACE("Sam confirms " + std::to_string(offsetMs) + " ms after Pat");
    Board board;
    board.configure(Line::Local, board.aliasConfig(5));
    const std::string in = "keep,jo.other\r\n", out = "jo.other,keep\r\n";
    board.write("ALIAS.IN", in);
    board.write("ALIAS.OUT", out);
    Caller pat, sam;
    auto alive = [&] { return pat.p.running() && sam.p.running(); };
    ASSERT_TRUE(startDoorUnder(pat, slow, board, "Pat Elmore")) << pat.p.screen().text();
    ASSERT_TRUE(startDoorUnder(sam, {}, board, "Sam Smith")) << sam.p.screen().text();
    std::string why;
    ASSERT_TRUE(pat.runSteps({{kMain, "aa"}, {kPrompt, "xname\r"}, {kConfirm, ""}}, &why)) << why;
    ASSERT_TRUE(sam.runSteps({{kMain, "b"}, {kPrompt, "xname\r"}, {kConfirm, ""}}, &why)) << why;
    ASSERT_TRUE(alive());
    pat.send("y");
    std::this_thread::sleep_for(std::chrono::milliseconds(offsetMs));
    ASSERT_TRUE(alive());
    sam.send("y");
    for (Caller* c : {&pat, &sam}) {
      ASSERT_TRUE(c->waitFor(kPause)) << c->p.screen().text();
      c->p.drain(50);
    }
    ASSERT_TRUE(alive());
    const int patWon = pat.count(patPassed), samWon = sam.count(samPassed);
    EXPECT_EQ(1, patWon + samWon) << "Pat: " << pat.p.screen().text() << "\nSam: " << sam.p.screen().text();
    EXPECT_EQ(1 - patWon, pat.count(kUsed)) << pat.p.screen().text();
    EXPECT_EQ(1 - samWon, sam.count(kUsed)) << sam.p.screen().text();
    // The files agree with what the callers were told.
    EXPECT_EQ(patWon ? in + "xname,pat.elmore\r\n" : in, board.read("ALIAS.IN"));
    EXPECT_EQ(samWon ? out + "sam.smith,xname\r\n" : out, board.read("ALIAS.OUT"));
    pat.send("\rqq");
    sam.send("\rq");
    EXPECT_EQ(0, pat.p.wait());
    EXPECT_EQ(0, sam.p.wait());
    EXPECT_EQ(std::vector<std::string>{}, board.leftovers()) << "lock and work files";
  }
}

// The lines of `owner` (the user field) in a file of "a,b" lines.
int linesOf(const std::string& file, const std::string& owner, bool userFirst) {
  int n = 0;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find("\r\n", at);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(at, end - at);
    const std::size_t comma = line.find(',');
    if (comma != std::string::npos && (userFirst ? line.substr(0, comma) : line.substr(comma + 1)) == owner) ++n;
    at = end + 2;
  }
  return n;
}

const std::string kFull = "Sorry, you already have the most incoming aliases allowed.";

// The same caller on two nodes, both of which showed "None defined": each
// sets an outgoing alias. The second replaces the first, it is not added
// beside it; and when both confirm at the same moment, the file still holds
// one line of theirs.
TEST(SameCallerOnTwoNodes, OneOutgoingLineWhateverTheOtherNodeDid) {
  Board board;
  board.configure(Line::Local, board.aliasConfig(5));
  board.write("ALIAS.IN", "keep,jo.other\r\n");
  board.write("ALIAS.OUT", "jo.other,keep\r\n");
  Caller nodes[2];
  for (Caller& n : nodes) {
    ASSERT_TRUE(n.startDoor(VELMO_PATH, board)) << n.p.screen().text();
    n.send("b");
    ASSERT_TRUE(n.waitFor(kPrompt)) << n.p.screen().text();  // nothing defined: straight to the name
  }
  std::string why;
  ASSERT_TRUE(nodes[0].runSteps({{kPrompt, "seq-a\r"}, {kConfirm, "y"}, {"DONE!", ""}, {kPause, "\r"}}, &why)) << why;
  ASSERT_EQ("jo.other,keep\r\npat.elmore,seq-a\r\n", board.read("ALIAS.OUT"));
  ASSERT_TRUE(nodes[1].runSteps({{kPrompt, "seq-b\r"}, {kConfirm, "y"}, {"DONE!", ""}}, &why)) << why;
  EXPECT_EQ("jo.other,keep\r\npat.elmore,seq-b\r\n", board.read("ALIAS.OUT"));
  nodes[1].send("\r");
  ASSERT_TRUE(nodes[1].waitForCount(kMain, 2));
  nodes[1].p.drain(200);
  EXPECT_TRUE(nodes[1].p.screen().contains("seq-b@example.org")) << nodes[1].p.screen().text();

  // Both confirm at once, each having seen an outgoing alias of its own.
  ASSERT_TRUE(nodes[0].waitForCount(kMain, 2));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 2; ++i) {
      nodes[i].send("b");
      ASSERT_TRUE(nodes[i].waitForCount(kChange, round + 1)) << nodes[i].p.screen().text();
      nodes[i].send("y");
      ASSERT_TRUE(nodes[i].waitForCount(kPrompt, round + 2)) << nodes[i].p.screen().text();
      nodes[i].send("race" + std::to_string(round) + "-" + std::to_string(i) + "\r");
      ASSERT_TRUE(nodes[i].waitForCount(kConfirm, round + 2));
    }
    nodes[0].send("y");
    nodes[1].send("y");
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(nodes[i].waitForCount("DONE!", round + 2)) << nodes[i].p.screen().text();
      ASSERT_TRUE(nodes[i].waitForCount(kPause, round + 2));
    }
    const std::string out = board.read("ALIAS.OUT");
    EXPECT_EQ(1, linesOf(out, "pat.elmore", true)) << out;
    EXPECT_TRUE(out.starts_with("jo.other,keep\r\npat.elmore,race" + std::to_string(round) + "-")) << out;
    for (int i = 0; i < 2; ++i) {
      nodes[i].send("\r");
      ASSERT_TRUE(nodes[i].waitForCount(kMain, round + 3));
    }
  }
  for (Caller& n : nodes) {
    n.send("q");
    EXPECT_EQ(0, n.p.wait());
  }
  EXPECT_EQ(std::vector<std::string>{}, board.leftovers()) << "lock and work files";
}

// The same caller, four of five incoming aliases held, adds one on each of
// two nodes: the second is refused, told so, and the menu lists what the
// file holds; when both confirm at once exactly one gets in.
TEST(SameCallerOnTwoNodes, NeverMoreIncomingAliasesThanTheMaximum) {
  const std::string held = "keep,jo.other\r\nin1,pat.elmore\r\nin2,pat.elmore\r\nin3,pat.elmore\r\nin4,pat.elmore\r\n";
  for (bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "at once" : "one after the other");
    Board board;
    board.configure(Line::Local, board.aliasConfig(5));
    board.write("ALIAS.IN", held);
    board.write("ALIAS.OUT", "");
    Caller nodes[2];
    const char* names[] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(nodes[i].startDoor(VELMO_PATH, board)) << nodes[i].p.screen().text();
      nodes[i].send("a");
      ASSERT_TRUE(nodes[i].waitFor(kMenu));
      ASSERT_TRUE(nodes[i].waitFor("Add another"));
      nodes[i].send("a");
      ASSERT_TRUE(nodes[i].waitFor(kPrompt));
      nodes[i].send(std::string(names[i]) + "\r");
      ASSERT_TRUE(nodes[i].waitFor(kConfirm));
    }
    int accepted = 0, refused = 0, refusedNode = -1;
    if (atOnce) {
      nodes[0].send("y");
      nodes[1].send("y");
    }
    for (int i = 0; i < 2; ++i) {
      if (!atOnce) nodes[i].send("y");
      ASSERT_TRUE(nodes[i].waitFor(kPause)) << nodes[i].p.screen().text();
      nodes[i].p.drain(100);
      accepted += nodes[i].count("passed the tests, adding it to your list.");
      if (nodes[i].count(kFull) == 1) ++refused, refusedNode = i;
    }
    EXPECT_EQ(1, accepted);
    EXPECT_EQ(1, refused);
    ASSERT_GE(refusedNode, 0);
    if (!atOnce) {
      EXPECT_EQ(1, refusedNode);
    }
    Caller& r = nodes[refusedNode];
    EXPECT_EQ(kRed, r.colourOf(kFull));
    EXPECT_EQ(0, r.count(kUsed));
    const std::string winner = names[1 - refusedNode];
    EXPECT_EQ(held + winner + ",pat.elmore\r\n", board.read("ALIAS.IN"));
    // Back on the menu, the refused node lists what the file holds now and
    // offers no more.
    r.send("\r");
    ASSERT_TRUE(r.waitForCount(kMenu, 2));
    r.p.drain(200);
    const harness::VtScreen& s = r.p.screen();
    int first = s.findRow(" 1)  in1@example.org");
    ASSERT_GE(first, 0) << s.text();
    EXPECT_EQ(" 5)  " + winner + "@example.org", s.row(first + 4)) << s.text();
    EXPECT_FALSE(s.contains("Add another")) << s.text();
    nodes[1 - refusedNode].send("\r");
    for (Caller& n : nodes) {
      ASSERT_TRUE(n.waitForCount(kMenu, 2));
      n.send("q");
      ASSERT_TRUE(n.waitForCount(kMain, 2));
      n.send("q");
      EXPECT_EQ(0, n.p.wait());
    }
    EXPECT_EQ(5, linesOf(board.read("ALIAS.IN"), "pat.elmore", false));
    EXPECT_EQ(std::vector<std::string>{}, board.leftovers()) << "lock and work files";
  }
}

}  // namespace
