// A real door meets a live node that keeps the alias file's lock: the caller
// is told the files are busy and nothing changes, however long the node
// stays stopped; once it lets go, the same change goes through. The node is
// checked stopped at every try (in a process group of its own, it is not
// woken or hung up when the shell that started the tests exits).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/file_identity.h"
#include "tests/harness/process.h"
#include "tests/support/board.h"
#include "tests/support/caller.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace support;

const std::string kOthersIn = "taken,bob.ray\r\n";
const std::string kOthersOut = "bob.ray,bobby\r\n";

// Runs the door with a second of 50 ms: all the waits for a lock take 0.75 s.
class ShortSecond {
 public:
  ShortSecond() { ::setenv("VELMORA_TEST_SECOND_MS", "50", 1); }
  ~ShortSecond() { ::unsetenv("VELMORA_TEST_SECOND_MS"); }
};

TEST(BusyFiles, AStoppedNodesLockIsNeverTakenOverAndTheCallerIsToldTheFilesAreBusy) {
  Board board;
  board.configure(Line::Local, board.aliasConfig(5));
  board.write("ALIAS.IN", kOthersIn);
  board.write("ALIAS.OUT", kOthersOut);
  Caller c;
  {
    ShortSecond unit;
    ASSERT_TRUE(c.startDoor(VELMO_PATH, board)) << c.p.screen().text();
  }
  // Another node takes the outgoing file's lock and is stopped while it holds
  // it: alive, but doing nothing, for longer than its whole hold and far
  // longer than all the door's waits.
  constexpr int kHoldMs = 3000;
  harness::Process holder;
  harness::RunOptions o;
  o.argv = {LOCK_HOLDER_PATH, "at-once", "nokit", board.aliasOut(), std::to_string(kHoldMs)};
  o.pipes = true;
  ASSERT_TRUE(holder.start(o));
  ASSERT_TRUE(holder.waitFor([&] { return holder.errors().find("LOCKED") != std::string::npos; }, 9000))
      << holder.errors();
  ASSERT_NE(std::string::npos, holder.errors().find(" 1 Held\n")) << holder.errors();
  holder.signal(SIGSTOP);
  const auto stoppedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(holder.waitStopped()) << "state " << holder.state();
  const std::string lock = board.aliasDir() + "/ALIAS.OUX";
  const platform::FileIdentity held = platform::identityOf(lock.c_str());
  ASSERT_TRUE(held.known);

  int tries = 0, mainShown = 1;
  while (std::chrono::steady_clock::now() - stoppedAt < std::chrono::milliseconds(kHoldMs)) {
    SCOPED_TRACE(tries);
    ++tries;
    c.send("b");
    ASSERT_TRUE(c.waitFor(kPrompt)) << c.p.screen().text();
    c.send("new name\r");
    ASSERT_TRUE(c.waitFor("new.name@example.org " + kConfirm)) << c.p.screen().text();
    c.send("y");
    ASSERT_TRUE(c.waitFor(kBusy, 12000)) << c.p.screen().text();
    EXPECT_EQ(kRed, c.colourOf(kBusy));
    ASSERT_TRUE(c.waitFor(kPause)) << c.p.screen().text();
    EXPECT_EQ(0, c.count("DONE!"));
    ASSERT_TRUE(holder.stopped()) << "the node is no longer stopped (state " << holder.state()
                                  << "): " << holder.errors();
    EXPECT_EQ(kOthersOut, board.read("ALIAS.OUT")) << "a change was made under a live node's lock";
    EXPECT_TRUE(platform::identityOf(lock.c_str()) == held) << "the live node's lock was taken over";
    c.send("\r");
    ASSERT_TRUE(c.waitForCount(kMain, ++mainShown)) << c.p.screen().text();
  }
  std::printf("busy answers while the node was stopped for %d ms: %d\n", kHoldMs, tries);
  EXPECT_GE(tries, 2);
  EXPECT_EQ(kOthersIn, board.read("ALIAS.IN"));

  // Resumed, the node finds its lock still its own and lets go.
  holder.signal(SIGCONT);
  ASSERT_TRUE(holder.waitFor([&] { return holder.errors().find("UNLOCKED") != std::string::npos; }, 9000))
      << holder.errors() << "still running " << holder.running() << " after "
      << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - stoppedAt).count()
      << " s";
  EXPECT_NE(std::string::npos, holder.errors().find("RELEASING")) << holder.errors();
  EXPECT_EQ(std::string::npos, holder.errors().find(" 0\n")) << "the node lost its lock: " << holder.errors();
  EXPECT_EQ(0, holder.wait(9000));

  // Now the same change goes through.
  c.send("b");
  ASSERT_TRUE(c.waitFor(kPrompt)) << c.p.screen().text();
  c.send("new name\r");
  ASSERT_TRUE(c.waitFor("new.name@example.org " + kConfirm)) << c.p.screen().text();
  c.send("y");
  ASSERT_TRUE(c.waitFor("DONE!")) << c.p.screen().text();
  EXPECT_EQ(kOthersOut + "pat.elmore,new.name\r\n", board.read("ALIAS.OUT"));
  c.send("\r");
  ASSERT_TRUE(c.waitForCount(kMain, ++mainShown));
  c.send("q");
  EXPECT_EQ(0, c.p.wait());
}

// A caller action gets one wait: when a live node keeps the file busy, the
// answer comes within the lock's whole wait (15 of the door's seconds), and
// the screen after it shows what the door had, without waiting again.
TEST(BusyFiles, ABusyAnswerCostsOneWaitAndTheScreenAfterItNoSecond) {
  Board board;
  board.configure(Line::Local, board.aliasConfig(5));
  board.write("ALIAS.IN", kOthersIn);
  board.write("ALIAS.OUT", kOthersOut);
  constexpr int kUnitMs = 100;  // the door's second: its whole wait is 1.5 s
  Caller c;
  {
    ::setenv("VELMORA_TEST_SECOND_MS", std::to_string(kUnitMs).c_str(), 1);
    const bool started = c.startDoor(VELMO_PATH, board);
    ::unsetenv("VELMORA_TEST_SECOND_MS");
    ASSERT_TRUE(started) << c.p.screen().text();
  }
  harness::Process holder;
  harness::RunOptions o;
  o.argv = {LOCK_HOLDER_PATH, "at-once", "nokit", board.aliasIn(), "60000"};
  o.pipes = true;
  ASSERT_TRUE(holder.start(o));
  ASSERT_TRUE(holder.waitFor([&] { return holder.errors().find("LOCKED") != std::string::npos; }, 9000))
      << holder.errors();
  ASSERT_NE(std::string::npos, holder.errors().find(" 1 Held\n")) << holder.errors();
  c.send("aa");
  ASSERT_TRUE(c.waitFor(kPrompt)) << c.p.screen().text();
  c.send("new name\r");
  ASSERT_TRUE(c.waitFor("new.name@example.org " + kConfirm)) << c.p.screen().text();
  const auto confirmed = std::chrono::steady_clock::now();
  c.send("y");
  ASSERT_TRUE(c.waitFor(kBusy, 12000)) << c.p.screen().text();
  ASSERT_TRUE(c.waitFor(kPause)) << c.p.screen().text();
  c.send("\r");
  // Back at the incoming menu: the list is drawn anew.
  ASSERT_TRUE(c.waitForCount(kMenu, 2, 12000)) << c.p.screen().text();
  const auto shown = std::chrono::steady_clock::now();
  ASSERT_TRUE(holder.running()) << holder.errors();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(shown - confirmed).count();
  // One wait is 15 units; two (the change's, then the screen's reading
  // again) would be 30.
  EXPECT_LT(ms, 23 * kUnitMs) << "the caller waited " << ms << " ms";
  EXPECT_GE(ms, 15 * kUnitMs - kUnitMs) << "the answer came before the whole wait: " << ms << " ms";
  EXPECT_EQ(kOthersIn, board.read("ALIAS.IN"));
  holder.signal(SIGTERM);
  holder.wait(9000);
  c.send("qq");
  EXPECT_EQ(0, c.p.wait());
}

}  // namespace
