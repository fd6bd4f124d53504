// Many nodes on one pair of alias files: every node a real door on the stdio
// transport with a scripted caller doing random adds, replacements and
// removals, most of them on a small pool of names that all nodes want.
// Afterwards the files must hold exactly what each caller was told.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "tests/stress/board.h"

namespace {

using stress::Board;
using stress::ScriptedCaller;

struct LoadCase {
  const char* name;
  int callers;
  int operations;
  stress::Medium medium;
};

class ManyNodes : public ::testing::TestWithParam<LoadCase> {};

// The door's one-second unit in this test. Five units are the most a node
// waits before it takes a lock over; sixteen doors (slower still under the
// sanitizers) on two cores must not look like a dead node within that.
constexpr int kSecondMs = 200;

struct Tally {
  int done = 0, used = 0;
};

// One caller's random session; returns what it was told.
Tally runCaller(ScriptedCaller& caller, int node, int operations) {
  std::mt19937 rng(7919u * static_cast<unsigned>(node));
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Twelve names every node wants, and a few of the caller's own.
  auto pickName = [&] {
    if (below(10) < 7) return "shared" + std::to_string(below(12));
    return "own" + std::to_string(node) + "x" + std::to_string(below(4));
  };
  Tally tally;
  for (int i = 0; i < operations && caller.failure().empty() && !caller.gaveUp(); ++i) {
    // A moment to read the screen, as a caller takes: the nodes' locks must
    // not be busy all the time, or every waiter would take them over.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + below(40)));
    const stress::Holdings& held = caller.holdings();
    const int roll = below(100);
    ScriptedCaller::Outcome told;
    const bool full = held.incoming.size() >= 5, none = held.incoming.empty();
    if ((roll < 45 && !full) || (roll >= 45 && roll < 60 && none)) {
      std::string name = pickName();
      if (held.incoming.count(name)) continue;
      told = caller.addIncoming(name);
    } else if (roll < 60) {
      auto it = held.incoming.begin();
      std::advance(it, below(static_cast<int>(held.incoming.size())));
      told = caller.removeIncoming(*it);
    } else if (roll < 88 || !held.outgoing) {
      told = caller.setOutgoing(pickName());
    } else {
      told = caller.removeOutgoing();
    }
    if (told == ScriptedCaller::Outcome::Done) ++tally.done;
    if (told == ScriptedCaller::Outcome::Used) ++tally.used;
  }
  caller.quit();
  return tally;
}

TEST_P(ManyNodes, EveryToldChangeIsInTheFilesAndNothingElse) {
  const LoadCase& c = GetParam();
  Board board(c.callers, c.medium);
  std::vector<std::unique_ptr<ScriptedCaller>> callers;
  // Every door is started before any thread runs: fork stays single-threaded.
  for (int node = 1; node <= c.callers; ++node) {
    callers.push_back(std::make_unique<ScriptedCaller>(board, node));
    ASSERT_TRUE(callers.back()->start(VELMO_FAST, kSecondMs)) << callers.back()->failure();
  }
  std::vector<Tally> tallies(callers.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < callers.size(); ++i)
    threads.emplace_back([&, i] { tallies[i] = runCaller(*callers[i], static_cast<int>(i) + 1, c.operations); });
  for (auto& t : threads) t.join();

  std::map<std::string, stress::Holdings> journal;
  Tally total;
  int gaveUp = 0;
  for (std::size_t i = 0; i < callers.size(); ++i) {
    EXPECT_EQ(callers[i]->failure(), "");
    gaveUp += callers[i]->gaveUp();
    journal[Board::defaultName(static_cast<int>(i) + 1)] = callers[i]->holdings();
    total.done += tallies[i].done;
    total.used += tallies[i].used;
  }
  for (const std::string& problem : stress::checkAliasFiles(board, journal)) ADD_FAILURE() << problem;
  // The pool is small on purpose: nodes must have been refused names others
  // took, or the race was never run.
  EXPECT_GT(total.used, c.callers) << "hardly any contention";
  EXPECT_GT(total.done, c.callers * c.operations / 3);
  // A node that finds a lock held through all its waits takes it over; the
  // holder then starts its change over, and after three such losses its door
  // says it cannot change the file and ends, changing nothing. Waiters look
  // at a lock once per wait unit, and a node holding an alias file's lock
  // may itself wait for the shared work file's: callers at machine speed on
  // many cores meet that now and then. It must stay the exception, and what
  // those callers were told before must still hold (checked above).
  EXPECT_LE(gaveUp, c.callers / 2);
  std::printf("%d callers x %d operations: %d done, %d refused as used, %d doors gave up\n", c.callers,
              c.operations, total.done, total.used, gaveUp);
}

INSTANTIATE_TEST_SUITE_P(Load, ManyNodes,
                         ::testing::Values(LoadCase{"Tmpfs16x50", 16, 50, stress::Medium::Tmpfs},
                                           LoadCase{"Disk4x15", 4, 15, stress::Medium::Disk}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
