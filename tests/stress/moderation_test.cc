// The sysop's moderation commands while doors run: velmoset removes and
// retires names held by another owner while eight doors add, replace and
// remove their callers' aliases. Nothing a caller was told is lost, nothing
// stands twice, every name the sysop removed is gone, and no lock or work
// file is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/process.h"
#include "tests/stress/board.h"
#include "tests/stress/scenarios.h"
#include "tests/support/board.h"

extern char** environ;

namespace {

// velmoset run from a thread while the callers' threads work: posix_spawn,
// which is safe where fork followed by allocation is not. Its output goes to
// `outPath`; returns the exit status.
int spawnVelmoset(const std::vector<std::string>& args, const std::string& cwd, const std::string& outPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> all{VELMOSET};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, VELMOSET, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Moderation, RemoveAndRetireWhileEightDoorsChangeTheFiles) {
  stress::Board board(8, stress::Medium::Tmpfs);
  // Names of an owner no door is, for the sysop to take away one by one.
  constexpr int kNames = 24;
  std::string in, out = "sysop.target,targetout\r\n";
  for (int i = 0; i < kNames; ++i) in += "bad" + std::to_string(i) + ",sysop.target\r\n";
  harness::writeFile(board.aliasIn(), in);
  harness::writeFile(board.aliasOut(), out);
  const std::string log = board.root() + "/velmoset.out";

  std::set<std::string> left;
  for (int i = 0; i < kNames; ++i) left.insert("bad" + std::to_string(i));
  std::vector<int> statuses;
  bool outgoingRemoved = false;
  stress::LoadAlongside alongside;
  alongside.meanwhile = [&] {
    // Node 1's directory holds a configuration naming the shared files.
    for (int i = 0; i < kNames; i += 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      const std::string name = "bad" + std::to_string(i);
      statuses.push_back(spawnVelmoset({i % 4 ? "--retire" : "--remove", name, "velmo.cfg"}, board.nodeDir(1), log));
      left.erase(name);
    }
    statuses.push_back(spawnVelmoset({"--remove", "TARGETOUT", "velmo.cfg"}, board.nodeDir(1), log));
    outgoingRemoved = true;
  };
  alongside.others = [&] {
    stress::Holdings held;
    held.incoming = left;
    if (!outgoingRemoved) held.outgoing = "targetout";
    return std::map<std::string, stress::Holdings>{{"sysop.target", held}};
  };
  stress::runLoad(board, 30, "eight doors and the sysop", alongside);

  EXPECT_EQ(std::vector<int>(kNames / 2 + 1, 0), statuses) << harness::readFile(log);
  EXPECT_TRUE(outgoingRemoved);
  // The retired names are in the TRASH.CAN of the door's directory the
  // commands ran in, each once.
  std::string trash = harness::readFile(board.nodeDir(1) + "/TRASH.CAN"), want;
  for (int i = 2; i < kNames; i += 4) want += "bad" + std::to_string(i) + "\r\n";
  EXPECT_EQ(want, trash);
  EXPECT_EQ(support::leftovers(board.aliasDir()), std::vector<std::string>{});
  EXPECT_EQ(support::leftovers(board.nodeDir(1), {"TRASH.CAN"}), std::vector<std::string>{});
}

}  // namespace
