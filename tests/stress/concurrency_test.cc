// What the other programs on the board see while nodes change the files: the
// mail gateway reading ALIAS.IN without any lock, and a node that was paused
// while it held the lock and finds, on waking, that another node took it over.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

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
#include "tests/support/run.h"
#include "tests/support/text.h"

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

// Whether `now` is a whole ALIAS.IN: the base lines intact, then whole lines
// of the writers, each with its CR LF.
bool wholeFile(const std::string& now, const std::string& base) {
  bool whole = now.size() >= base.size() && now.compare(0, base.size(), base) == 0 && now.ends_with("\r\n");
  for (std::size_t at = base.size(); whole && at < now.size();) {
    std::size_t end = now.find("\r\n", at);
    std::string line = now.substr(at, end - at);
    whole = line.starts_with("writer") && line.find(',') != std::string::npos;
    at = end + 2;
  }
  return whole;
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
      if (!wholeFile(now, base) && torn.size() < 3) torn.push_back(now.substr(now.size() > 200 ? now.size() - 200 : 0));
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
  // The size of the biggest work file there is (-1: none).
  auto workSize = [&] {
    long biggest = -1;
    for (const std::string& w : stress::workFiles(board.aliasDir())) biggest = std::max(biggest, stress::fileSize(w));
    return biggest;
  };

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
    while (workSize() < 128 * 1024 && paused->running() &&
           std::chrono::steady_clock::now() < deadline) {
    }
    paused->signal(SIGSTOP);
    ASSERT_TRUE(paused->waitStopped()) << "the node did not stop: state " << paused->state();
    ASSERT_GE(workSize(), 128 * 1024) << "the rewrite was never caught in the middle";

    auto other = stress::startWorker({"add", board.aliasIn(), "caller.02", second}, 20, false);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->wait(30000), 5) << "not busy: " << other->output() << other->errors();
    // A node that died or ran on in the meantime would prove nothing.
    ASSERT_TRUE(paused->stopped()) << "the paused node is no longer stopped: state " << paused->state();
    EXPECT_TRUE(harness::readFile(board.aliasIn()) == before) << "the busy node changed the file";

    paused->signal(SIGCONT);
    EXPECT_EQ(paused->wait(30000), 0) << paused->output() << paused->errors();
    const std::string now = harness::readFile(board.aliasIn());
    const std::string expected =
        removes ? before.substr(mine.size()) : before + first + ",caller.01\r\n";
    EXPECT_EQ(now.size(), expected.size()) << "round " << round;
    EXPECT_TRUE(now == expected) << "round " << round << ": the file was damaged";
    EXPECT_EQ(support::leftovers(board.aliasDir()), std::vector<std::string>{});
  }
}

}  // namespace

// A node stalls for 7 s right at the rename of its finished work file (a
// slow disk, a stopped or swapped process), long past every wait, while two
// other nodes try to change the file. Its lock is alive (its kernel lock
// stands), so they are told the files are busy and change nothing; when it
// resumes it commits, and they go on. Every change a node was told about is
// in the file, and a reader without the lock never sees a part file.
TEST(Concurrency, ANodeStalledAtItsRenameNeitherLosesNorTearsTheOthersChanges) {
  const std::string strace = support::usableStrace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed or may not trace here";
  Board board(1, stress::Medium::Tmpfs);
  // Big enough that the other nodes spend most of their time writing.
  const std::string base = stress::baseLines(100000);
  harness::writeFile(board.aliasIn(), base);
  const std::string stop = board.root() + "/STOP";

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::string tornSample;  // the end of the first part file seen
  std::thread reader([&] {
    while (!done) {
      const std::string now = harness::readFile(board.aliasIn());
      ++reads;
      if (wholeFile(now, base)) continue;
      if (torn++ == 0) tornSample = now.substr(now.size() > 60 ? now.size() - 60 : 0);
    }
  });

  // The stalled node: its first rename, the commit of its change, is held
  // back 7 s before it enters the kernel.
  harness::Process stalled;
  harness::RunOptions o;
  o.argv = {strace, "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e",
            "inject=rename:delay_enter=7000000:when=1", ALIAS_WORKER, "add", board.aliasIn(), "writer9",
            "writer9-late"};
  o.pipes = true;
  o.env.push_back({"VELMORA_TEST_SECOND_MS", "100"});
  // The leak check of a sanitizer build cannot run under ptrace.
  const char* asan = ::getenv("ASAN_OPTIONS");
  o.env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"});
  ASSERT_TRUE(stalled.start(o));
  // Its whole work file written: it is at its rename now.
  const std::size_t full = base.size() + std::string("writer9-late,writer9\r\n").size();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool atRename = false;
  while (!atRename && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& w : stress::workFiles(board.aliasDir()))
      atRename = atRename || stress::fileSize(w) == static_cast<long>(full);
    if (!atRename) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(atRename) << "the stalled node never finished its work file";

  // Two more nodes: they meet the stalled node's live lock, are told busy,
  // and change the file once it has let go, until told to stop.
  std::vector<std::unique_ptr<harness::Process>> others;
  for (int w = 0; w < 2; ++w) {
    others.push_back(stress::startWorker(
        {"churnuntil", board.aliasIn(), "writer" + std::to_string(w), std::to_string(w + 7), stop}, 100));
    ASSERT_NE(others.back(), nullptr);
  }
  // What the others did in the first four of the node's seven stalled
  // seconds: nothing but "busy".
  std::this_thread::sleep_for(std::chrono::seconds(4));
  std::vector<std::string> duringStall;
  for (int w = 0; w < 2; ++w) {
    others[w]->drain(50);
    duringStall.push_back(others[w]->output());
  }
  const int stalledStatus = stalled.wait(40000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  harness::writeFile(stop, "");
  std::map<std::string, std::set<std::string>> journals;
  for (int w = 0; w < 2; ++w) {
    EXPECT_EQ(others[w]->wait(40000), 0) << others[w]->errors();
    journals["writer" + std::to_string(w)] = heldAfter(others[w]->output());
  }
  done = true;
  reader.join();

  EXPECT_EQ(0, torn.load()) << "a reader saw a part file, the first one ending in: " << tornSample;
  // The stalled node was told the truth: "done" and its line is in, or
  // "failed" (it lost its lock three times over) and it is not.
  ASSERT_TRUE(stalledStatus == 0 || stalledStatus == 1) << stalledStatus << stalled.errors();
  if (stalledStatus == 0) journals["writer9"] = {"writer9-late"};
  const std::string now = harness::readFile(board.aliasIn());
  ASSERT_TRUE(wholeFile(now, base)) << now.substr(now.size() > 200 ? now.size() - 200 : 0);
  std::map<std::string, std::set<std::string>> found;
  std::istringstream rest(now.substr(base.size()));
  std::string line;
  while (std::getline(rest, line)) {
    line.pop_back();  // the CR
    std::size_t comma = line.find(',');
    found[line.substr(comma + 1)].insert(line.substr(0, comma));
  }
  for (const char* writer : {"writer0", "writer1", "writer9"})
    EXPECT_EQ(found[writer], journals[writer]) << writer << ": the file against what it was told; the stalled node said "
                                               << stalled.output() << stalled.errors();
  int changes = 0;
  for (int w = 0; w < 2; ++w) {
    const std::string& out = others[w]->output();
    changes += support::countOf(out, "added ");
    EXPECT_EQ(std::string::npos, duringStall[w].find("added ")) << "a live node's lock was taken over";
    EXPECT_NE(std::string::npos, duringStall[w].find("busy ")) << "the other node never met the live lock";
  }
  EXPECT_GT(changes, 10) << "the other nodes hardly changed the file once the node had let go";
  EXPECT_EQ(support::leftovers(board.aliasDir()), std::vector<std::string>{});
  std::printf("stalled node: %s; %d additions by the others; %d whole reads\n",
              stalledStatus == 0 ? "done" : "gave up", changes, reads.load());
}
