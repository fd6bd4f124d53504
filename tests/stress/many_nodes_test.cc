// Many nodes on one pair of alias files: every node a real door on the stdio
// transport with a scripted caller doing random adds, replacements and
// removals, most of them on a small pool of names that all nodes want.
// Afterwards the files must hold exactly what each caller was told.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/lock_file.h"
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

// The busy answer under load: a node whose waits all find the lock held
// tells its caller the files are busy and changes nothing; the scripted
// caller takes that as an answer, its journal unchanged, and goes on. Here a
// live holder (this test) keeps ALIAS.IN's lock through each change.
TEST(ScriptedCallers, ABusyAnswerChangesNothingAndTheCallerGoesOn) {
  Board board(1, stress::Medium::Tmpfs);
  const std::string in = board.aliasIn();
  stress::ScriptedCaller caller(board, 1);
  ASSERT_TRUE(caller.start(VELMO, 100)) << caller.failure();  // all the waits: 1.5 s
  auto held = [&](auto change) {
    EXPECT_EQ(platform::LockResult::Held, platform::lockFile(in, [](int) {}));
    const auto told = change();
    platform::unlockFile(in);
    return told;
  };
  using Outcome = stress::ScriptedCaller::Outcome;
  EXPECT_EQ(Outcome::Busy, held([&] { return caller.addIncoming("first"); })) << caller.failure();
  EXPECT_EQ(Outcome::Busy, held([&] { return caller.setOutgoing("out.name"); })) << caller.failure();
  EXPECT_EQ(Outcome::Done, caller.addIncoming("first")) << caller.failure();
  EXPECT_EQ(Outcome::Busy, held([&] { return caller.removeIncoming("first"); })) << caller.failure();
  EXPECT_EQ(Outcome::Done, caller.setOutgoing("out.name")) << caller.failure();
  const std::map<std::string, stress::Holdings> journal = {{Board::defaultName(1), caller.holdings()}};
  EXPECT_EQ(std::set<std::string>{"first"}, caller.holdings().incoming);
  EXPECT_EQ(std::vector<std::string>{}, stress::checkAliasFiles(board, journal));
  EXPECT_TRUE(caller.quit()) << caller.failure();
}

}  // namespace
