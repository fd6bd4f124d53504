// Many nodes on one pair of alias files: every node a real door on the stdio
// transport with a scripted caller doing random adds, replacements and
// removals, most of them on a small pool of names that all nodes want.
// Afterwards the files must hold exactly what each caller was told.
#include <gtest/gtest.h>

#include "tests/stress/board.h"
#include "tests/stress/scenarios.h"

namespace {

using stress::Board;

struct LoadCase {
  const char* name;
  int callers;
  int operations;
  stress::Medium medium;
};

class ManyNodes : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ManyNodes, EveryToldChangeIsInTheFilesAndNothingElse) {
  const LoadCase& c = GetParam();
  Board board(c.callers, c.medium);
  stress::runLoad(board, c.operations, c.name);
}

INSTANTIATE_TEST_SUITE_P(Load, ManyNodes,
                         ::testing::Values(LoadCase{"Tmpfs16x50", 16, 50, stress::Medium::Tmpfs},
                                           LoadCase{"Disk4x15", 4, 15, stress::Medium::Disk}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
