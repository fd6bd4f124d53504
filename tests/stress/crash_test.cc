// Doors that die mid-change: killed outright while rewriting or appending,
// or cut off by a dropped connection. The alias file must always be exactly
// the old content or the new, and the next node must get on with its work.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/stress/board.h"
#include "tests/stress/scenarios.h"
#include "tests/stress/worker.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

namespace {

using stress::Board;

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// 200 kills at random instants of a worker that appends and rewrites in a loop.
TEST(Crash, KilledWriterLeavesTheOldOrTheNewFileAndTheNextOneRecovers) {
  Board board(1, stress::Medium::Tmpfs);
  stress::KillRounds k;
  k.writerFile = k.readerFile = board.aliasIn();
  k.aliasDir = board.aliasDir();
  stress::killWriterRounds(k);
}

// The caller's connection cut (end of input, or the board's hang-up signal)
// at random instants while the door replaces the outgoing alias.
TEST(Crash, DroppedConnectionLeavesTheOldOrTheNewFileAndNoLock) {
  Board board(1, stress::Medium::Tmpfs);
  const std::string base = stress::baseLines(200);
  std::string current = "first";
  harness::writeFile(board.aliasOut(), base + "caller.01," + current + "\r\n");

  std::mt19937 rng(777);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 60; ++round) {
    const std::string next = "next" + std::to_string(round);
    stress::ScriptedCaller caller(board, 1);
    ASSERT_TRUE(caller.start(VELMO, 5));
    harness::Process& door = caller.process();
    ASSERT_TRUE(door.waitForText(support::kMain, 10000));
    door.send("B");
    ASSERT_TRUE(door.waitForText("(Y/N/R <R=remove it>)? ", 10000));
    door.send("Y");
    ASSERT_TRUE(door.waitForText(support::kPrompt, 10000));
    door.send(next + "\r");
    ASSERT_TRUE(door.waitForText(support::kConfirm, 10000));
    door.send("Y");
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
    if (round % 2) door.closeInput(); else door.signal(SIGHUP);
    int status = door.wait(10000);
    EXPECT_NE(status, -1) << "the door did not end after its connection was cut";

    const std::string now = harness::readFile(board.aliasOut());
    if (now == base + "caller.01," + current + "\r\n") {
      ++sawOld;
    } else if (now == base + "caller.01," + next + "\r\n") {
      ++sawNew;
      current = next;
    } else {
      FAIL() << "round " << round << ": ALIAS.OUT is neither old nor new:\n" << now.substr(base.size());
    }
    ASSERT_EQ(support::leftovers(board.aliasDir()), std::vector<std::string>{}) << "round " << round;
    ASSERT_EQ(support::leftovers(board.nodeDir(1)), std::vector<std::string>{}) << "round " << round;
  }
  // The door makes the change without reading input, so a cut during it is
  // noticed afterwards and most rounds end with the new content.
  EXPECT_GE(sawNew, 3);
  std::printf("connection cut 60 times: %d old, %d new\n", sawOld, sawNew);
}

// A lock file left by a door killed while it held it: the shipped door, with
// its real seconds, takes it over and removes it. A killed door's lock names
// its holder, and the kernel lock it kept died with it: taken over at once. A
// lock without that line (from a program that keeps no kernel lock) is taken
// over once it is five seconds old.
TEST(Crash, StaleLockOfAKilledDoorIsTakenOverAndRemoved) {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  struct Case {
    const char* name;
    std::string content;
    double from, to;  ///< seconds until the main screen
  } cases[] = {
      {"a killed door's lock", "velmo 999999@" + std::string(host) + "\r\n", 0.0, 2.0},
      {"a lock without its holder's line", "", 3.5, 6.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(1, stress::Medium::Tmpfs);
    harness::writeFile(board.aliasIn(), "bob,caller.01\r\n");
    harness::writeFile(board.aliasDir() + "/ALIAS.IX", c.content);
    stress::ScriptedCaller caller(board, 1);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(caller.start(VELMO, 0));
    ASSERT_TRUE(caller.process().waitForText(support::kMain, 15000));
    const double waited = secondsSince(started);
    std::printf("%s: main screen after %.2f s\n", c.name, waited);
    EXPECT_GE(waited, c.from);
    EXPECT_LE(waited, c.to);
    EXPECT_FALSE(stress::fileExists(board.aliasDir() + "/ALIAS.IX")) << "the taken-over lock was not removed";
    EXPECT_NE(caller.process().output().find("bob@yourbbs.com"), std::string::npos);
    EXPECT_TRUE(caller.quit()) << caller.failure();
    EXPECT_EQ(support::leftovers(board.aliasDir()), std::vector<std::string>{});
  }
}

}  // namespace
