// Many nodes on one pair of alias files: every node a real door on the stdio
// transport with a scripted caller doing random adds, replacements and
// removals, most of them on a small pool of names that all nodes want.
// Afterwards the files must hold exactly what each caller was told.
#include <gtest/gtest.h>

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
  for (int i = 0; i < operations && caller.failure().empty(); ++i) {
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
    ASSERT_TRUE(callers.back()->start(VELMO_FAST, 50)) << callers.back()->failure();
  }
  std::vector<Tally> tallies(callers.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < callers.size(); ++i)
    threads.emplace_back([&, i] { tallies[i] = runCaller(*callers[i], static_cast<int>(i) + 1, c.operations); });
  for (auto& t : threads) t.join();

  std::map<std::string, stress::Holdings> journal;
  Tally total;
  for (std::size_t i = 0; i < callers.size(); ++i) {
    EXPECT_EQ(callers[i]->failure(), "");
    journal[Board::defaultName(static_cast<int>(i) + 1)] = callers[i]->holdings();
    total.done += tallies[i].done;
    total.used += tallies[i].used;
  }
  for (const std::string& problem : stress::checkAliasFiles(board, journal)) ADD_FAILURE() << problem;
  // The pool is small on purpose: nodes must have been refused names others
  // took, or the race was never run.
  EXPECT_GT(total.used, c.callers) << "hardly any contention";
  EXPECT_GT(total.done, c.callers * c.operations / 3);
  std::printf("%d callers x %d operations: %d done, %d refused as used\n", c.callers, c.operations, total.done,
              total.used);
}

INSTANTIATE_TEST_SUITE_P(Load, ManyNodes,
                         ::testing::Values(LoadCase{"Tmpfs16x50", 16, 50, stress::Medium::Tmpfs},
                                           LoadCase{"Disk4x15", 4, 15, stress::Medium::Disk}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
