// Two callers on two nodes confirm the same new name at the same moment.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/caller.h"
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

}  // namespace
