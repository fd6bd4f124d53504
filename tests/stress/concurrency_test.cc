// What the other programs on the board see while nodes change the files: the
// mail gateway reading ALIAS.IN without any lock, and a node that was paused
// while it held the lock and finds, on waking, that another node took it over.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tests/stress/board.h"
#include "tests/stress/worker.h"
#include "tests/support/board.h"

namespace {

using stress::Board;

// The journal lines "added NAME" / "removed NAME" of a churn worker.
std::set<std::string> heldAfter(const std::string& journal) {
  std::set<std::string> held;
  std::istringstream in(journal);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("added ")) held.insert(line.substr(6));
    if (line.starts_with("removed ")) held.erase(line.substr(8));
  }
  return held;
}

TEST(Concurrency, AReaderWithoutTheLockNeverSeesAPartFile) {
  Board board(1, stress::Medium::Tmpfs);
  const std::string base = stress::baseLines(2000);
  harness::writeFile(board.aliasIn(), base);

  constexpr int kWriters = 4;
  std::vector<std::unique_ptr<harness::Process>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(stress::startWorker(
        {"churn", board.aliasIn(), "writer" + std::to_string(w), "150", std::to_string(w + 1)}, 50));
    ASSERT_NE(writers.back(), nullptr);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::string> torn;
  std::thread reader([&] {
    while (!stop) {
      const std::string now = harness::readFile(board.aliasIn());
      ++reads;
      // A whole file: the base lines first and intact, then whole lines of
      // the writers, each with its CR LF.
      bool whole = now.size() >= base.size() && now.compare(0, base.size(), base) == 0 && now.ends_with("\r\n");
      for (std::size_t at = base.size(); whole && at < now.size();) {
        std::size_t end = now.find("\r\n", at);
        std::string line = now.substr(at, end - at);
        whole = line.starts_with("writer") && line.find(',') != std::string::npos;
        at = end + 2;
      }
      if (!whole && torn.size() < 3) torn.push_back(now.substr(now.size() > 200 ? now.size() - 200 : 0));
    }
  });
  std::map<std::string, std::set<std::string>> journals;
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(writers[w]->wait(50000), 0) << writers[w]->errors();
    journals["writer" + std::to_string(w)] = heldAfter(writers[w]->output());
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn, std::vector<std::string>{});
  EXPECT_GT(reads.load(), 200) << "the reader hardly ran";

  // And nothing was lost: the file holds each writer's journal.
  std::string expectedTail;
  std::map<std::string, std::set<std::string>> found;
  const std::string now = harness::readFile(board.aliasIn());
  ASSERT_EQ(now.compare(0, base.size(), base), 0);
  std::istringstream rest(now.substr(base.size()));
  std::string line;
  while (std::getline(rest, line)) {
    line.pop_back();  // the CR
    std::size_t comma = line.find(',');
    found[line.substr(comma + 1)].insert(line.substr(0, comma));
  }
  for (auto& [writer, held] : journals) EXPECT_EQ(found[writer], held) << writer;
  EXPECT_EQ(support::leftovers(board.aliasDir()), std::vector<std::string>{});
  std::printf("%d whole reads during 600 changes\n", reads.load());
}

// Twenty nodes started at the same instant claim the same 25 names in
// shuffled orders, besides 10 names of their own: each contested name must be
// granted exactly once, to the node the file names, and every own name must
// be in. A check and an append under two separate lock holds fails this.
TEST(Concurrency, NodesClaimingTheSameNamesAtOnceGetEachNameOnce) {
  constexpr int kNodes = 20, kContested = 25, kOwn = 10;
  std::mt19937 rng(99);
  for (int round = 0; round < 5; ++round) {
    Board board(1, stress::Medium::Tmpfs);
    std::vector<std::unique_ptr<harness::Process>> nodes;
    for (int n = 0; n < kNodes; ++n) {
      std::vector<std::string> names;
      for (int i = 0; i < kContested; ++i) names.push_back("contested" + std::to_string(i));
      std::shuffle(names.begin(), names.end(), rng);
      for (int i = 0; i < kOwn; ++i) names.push_back("own" + std::to_string(n) + "x" + std::to_string(i));
      std::vector<std::string> args = {"claims", board.aliasIn(), "node." + std::to_string(n)};
      args.insert(args.end(), names.begin(), names.end());
      nodes.push_back(stress::startWorker(args, 50));
      ASSERT_NE(nodes.back(), nullptr);
    }
    for (auto& node : nodes) node->send("g");
    std::map<std::string, std::vector<std::string>> grantedTo;  // name -> owners told "done"
    int gaveUp = 0;
    for (int n = 0; n < kNodes; ++n) {
      // 3: the node lost its lock three times over and gave up, as a door
      // would (see the load test); what it was told before stands.
      const int status = nodes[n]->wait(50000);
      ASSERT_TRUE(status == 0 || status == 3) << status << nodes[n]->errors();
      gaveUp += status == 3;
      std::istringstream told(nodes[n]->output());
      std::string line;
      while (std::getline(told, line))
        if (line.starts_with("done ")) grantedTo[line.substr(5)].push_back("node." + std::to_string(n));
    }
    std::map<std::string, std::vector<std::string>> inFile;  // name -> owners in ALIAS.IN
    std::istringstream file(harness::readFile(board.aliasIn()));
    std::string line;
    while (std::getline(file, line)) {
      line.pop_back();
      std::size_t comma = line.find(',');
      inFile[line.substr(0, comma)].push_back(line.substr(comma + 1));
    }
    // Exactly the grants are in the file: one owner per contested name, every
    // own name that was granted, nothing that was not.
    std::set<std::string> names;
    for (const auto& [name, owners] : inFile) names.insert(name);
    for (const auto& [name, owners] : grantedTo) names.insert(name);
    for (const std::string& name : names) {
      EXPECT_EQ(inFile[name], grantedTo[name]) << "round " << round << ": " << name
                                               << " (left: in the file, right: told done)";
    }
    int contestedGranted = 0;
    for (int i = 0; i < kContested; ++i) contestedGranted += grantedTo["contested" + std::to_string(i)].size() == 1;
    EXPECT_EQ(contestedGranted, kContested) << "round " << round;
    EXPECT_LE(gaveUp, kNodes / 4) << "round " << round;
    EXPECT_EQ(support::leftovers(board.aliasDir()), std::vector<std::string>{});
  }
}

// A node stopped in the middle of its rewrite for far longer than all the
// waits is alive: its lock is never taken over. Another node finds the files
// busy and changes nothing; the stopped node, resumed, finishes its change on
// the file as it was.
TEST(Concurrency, ANodePausedPastTheWaitsKeepsItsLockAndTheOtherNodeIsBusy) {
  Board board(1, stress::Medium::Tmpfs);
  // Big enough that the rewrite takes a while and can be caught mid-way.
  const std::string base = stress::baseLines(400000);
  harness::writeFile(board.aliasIn(), base);
  const std::string work = board.aliasDir() + "/ALIAS.TMP";

  // The paused node adds a line (its new bytes come last) or removes its
  // line at the top (every byte it writes is shifted against the file).
  for (int round = 0; round < 4; ++round) {
    const bool removes = round % 2 == 1;
    const std::string first = "first" + std::to_string(round), second = "second" + std::to_string(round);
    const std::string mine = "mine,caller.01\r\n";
    if (removes) harness::writeFile(board.aliasIn(), mine + base);
    const std::string before = harness::readFile(board.aliasIn());
    auto paused = stress::startWorker(
        {removes ? "remove" : "add", board.aliasIn(), "caller.01", removes ? "mine" : first}, 20, false);
    ASSERT_NE(paused, nullptr);
    // Stop it once it has written part of its work file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stress::fileSize(work) < 128 * 1024 && paused->running() &&
           std::chrono::steady_clock::now() < deadline) {
    }
    paused->signal(SIGSTOP);
    ASSERT_GE(stress::fileSize(work), 128 * 1024) << "the rewrite was never caught in the middle";

    auto other = stress::startWorker({"add", board.aliasIn(), "caller.02", second}, 20, false);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->wait(30000), 5) << "not busy: " << other->output() << other->errors();
    const std::string afterOther = before;
    EXPECT_TRUE(harness::readFile(board.aliasIn()) == before) << "the busy node changed the file";

    paused->signal(SIGCONT);
    EXPECT_EQ(paused->wait(30000), 0) << paused->output() << paused->errors();
    const std::string now = harness::readFile(board.aliasIn());
    const std::string expected =
        removes ? afterOther.substr(mine.size()) : afterOther + first + ",caller.01\r\n";
    EXPECT_EQ(now.size(), expected.size()) << "round " << round;
    EXPECT_TRUE(now == expected) << "round " << round << ": the file was damaged";
    EXPECT_EQ(support::leftovers(board.aliasDir()), std::vector<std::string>{});
  }
}

}  // namespace
