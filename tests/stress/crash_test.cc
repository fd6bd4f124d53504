// Doors that die mid-change: killed outright while rewriting or appending,
// or cut off by a dropped connection. The alias file must always be exactly
// the old content or the new, and the next node must get on with its work.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/stress/board.h"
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
  const std::string base = stress::baseLines(300);
  const std::string added = base + "tmp,caller.01\r\n";
  harness::writeFile(board.aliasIn(), base);
  const std::vector<std::string> args = {"toggle", board.aliasIn(), "caller.01", "tmp", "0"};

  std::mt19937 rng(4242);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 200; ++round) {
    // Each worker first waits out the stale locks the last one left.
    auto worker = stress::startWorker(args, 1);
    ASSERT_NE(worker, nullptr);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 25000));
    worker->signal(SIGKILL);
    ASSERT_EQ(worker->wait(10000), 128 + SIGKILL) << worker->errors();
    const std::string now = harness::readFile(board.aliasIn());
    if (now == base) ++sawOld;
    else if (now == added) ++sawNew;
    else FAIL() << "round " << round << ": the file is neither the old nor the new content (" << now.size()
                << " bytes)";
  }
  EXPECT_GE(sawOld, 20);
  EXPECT_GE(sawNew, 20);
  std::printf("killed 200 times: %d old, %d new\n", sawOld, sawNew);

  // A last worker takes the stale locks over, works and leaves nothing behind.
  auto last = stress::startWorker({"toggle", board.aliasIn(), "caller.01", "tmp", "3"}, 2);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->wait(20000), 0) << last->errors();
  EXPECT_EQ(harness::readFile(board.aliasIn()), base);
  EXPECT_EQ(support::leftovers(board.aliasDir()), std::vector<std::string>{});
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
    ASSERT_TRUE(caller.start(VELMO_FAST, 5));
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
// its real one-second waits, takes it over after five of them and removes it.
TEST(Crash, StaleLockOfAKilledDoorIsTakenOverWithinFiveSecondsAndRemoved) {
  Board board(1, stress::Medium::Tmpfs);
  harness::writeFile(board.aliasIn(), "bob,caller.01\r\n");
  harness::writeFile(board.aliasDir() + "/ALIAS.IX", "");
  stress::ScriptedCaller caller(board, 1);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(caller.start(VELMO, 0));
  ASSERT_TRUE(caller.process().waitForText(support::kMain, 15000));
  const double waited = secondsSince(started);
  EXPECT_GE(waited, 3.5);
  EXPECT_LE(waited, 6.5);
  EXPECT_FALSE(stress::fileExists(board.aliasDir() + "/ALIAS.IX")) << "the taken-over lock was not removed";
  EXPECT_NE(caller.process().output().find("bob@yourbbs.com"), std::string::npos);
  EXPECT_TRUE(caller.quit()) << caller.failure();
  EXPECT_EQ(support::leftovers(board.aliasDir()), std::vector<std::string>{});
}

}  // namespace
