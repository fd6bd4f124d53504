#include "tests/stress/scenarios.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "tests/stress/worker.h"

namespace stress {
namespace {

// The door's one-second unit in the load runs. A node waits fifteen units
// for a live holder before it tells its caller the files are busy; sixteen
// doors (slower still under the sanitizers) on two cores must rarely keep a
// lock that long between them.
constexpr int kSecondMs = 200;

// One caller's random session; returns what it was told.
LoadTally runCaller(ScriptedCaller& caller, int node, int operations) {
  std::mt19937 rng(7919u * static_cast<unsigned>(node));
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Twelve names every node wants, and a few of the caller's own.
  auto pickName = [&] {
    if (below(10) < 7) return "shared" + std::to_string(below(12));
    return "own" + std::to_string(node) + "x" + std::to_string(below(4));
  };
  LoadTally tally;
  for (int i = 0; i < operations && caller.failure().empty() && !caller.gaveUp(); ++i) {
    // A moment to read the screen, as a caller takes: the nodes' locks must
    // not be busy all the time, or every waiter would take them over.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + below(40)));
    const Holdings& held = caller.holdings();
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
    if (told == ScriptedCaller::Outcome::Busy) ++tally.busy;
  }
  caller.quit();
  return tally;
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Reads `path` in a loop until `stop`, counting whole reads that are `a`, `b`
// or anything else, and reads that failed and were started again.
struct ReadTally {
  long a = 0, b = 0, other = 0, retried = 0;
  std::string firstOther;
};

void readLoop(const std::string& path, const std::string& a, const std::string& b,
              const std::atomic<bool>& stop, ReadTally* tally) {
  std::string got;
  got.reserve(b.size() + 4096);
  char buf[4096];
  while (!stop) {
    got.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool whole = fd >= 0;
    while (whole) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) whole = false;
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    if (fd >= 0) ::close(fd);
    if (!whole) ++tally->retried;
    else if (got == a) ++tally->a;
    else if (got == b) ++tally->b;
    else if (tally->other++ == 0) tally->firstOther = got;
  }
}

}  // namespace

LoadTally runLoad(const Board& board, int operations, const std::string& name) {
  return runLoad(board, operations, name, {});
}

LoadTally runLoad(const Board& board, int operations, const std::string& name, const LoadAlongside& alongside) {
  const int nodes = board.nodes();
  const auto started = std::chrono::steady_clock::now();
  LoadTally total;
  std::vector<std::unique_ptr<ScriptedCaller>> callers;
  // Every door is started before any thread runs: fork stays single-threaded.
  for (int node = 1; node <= nodes; ++node) {
    callers.push_back(std::make_unique<ScriptedCaller>(board, node));
    if (!callers.back()->start(VELMO, alongside.secondMs > 0 ? alongside.secondMs : kSecondMs)) {
      ADD_FAILURE() << callers.back()->failure();
      return total;
    }
  }
  std::vector<LoadTally> tallies(callers.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < callers.size(); ++i)
    threads.emplace_back([&, i] { tallies[i] = runCaller(*callers[i], static_cast<int>(i) + 1, operations); });
  if (alongside.meanwhile) threads.emplace_back(alongside.meanwhile);
  for (auto& t : threads) t.join();

  std::map<std::string, Holdings> journal;
  for (std::size_t i = 0; i < callers.size(); ++i) {
    EXPECT_EQ(callers[i]->failure(), "");
    total.gaveUp += callers[i]->gaveUp();
    journal[Board::defaultName(static_cast<int>(i) + 1)] = callers[i]->holdings();
    total.done += tallies[i].done;
    total.used += tallies[i].used;
    total.busy += tallies[i].busy;
  }
  if (alongside.others)
    for (auto& [owner, held] : alongside.others()) journal[owner] = held;
  for (const std::string& problem : checkAliasFiles(board, journal)) ADD_FAILURE() << problem;
  // The pool is small on purpose: nodes must have been refused names others
  // took, or the race was never run.
  EXPECT_GT(total.used, nodes) << "hardly any contention";
  EXPECT_GT(total.done, nodes * operations / 3);
  // A node that finds a lock held through all its waits takes it over; the
  // holder then starts its change over, and after three such losses its door
  // says it cannot change the file and ends, changing nothing. Waiters look
  // at a lock once per wait unit, and a node holding an alias file's lock
  // may itself wait for the shared work file's: callers at machine speed on
  // many cores meet that now and then. It must stay the exception, and what
  // those callers were told before must still hold (checked above).
  EXPECT_LE(total.gaveUp, nodes / 2);
  // Callers at machine speed keep a lock held nearly all the time; a node
  // whose every look for a tenth of its wait unit finds it held, fifteen
  // units long, tells its caller the files are busy and changes nothing
  // (checked above with the rest of the journal). It must stay rare.
  EXPECT_LE(total.busy, nodes) << "callers told the files were busy";
  total.seconds = secondsSince(started);
  std::printf("%s: %d callers x %d operations: %d done, %d refused as used, %d told busy, %d doors gave up, %.1f s\n",
              name.c_str(), nodes, operations, total.done, total.used, total.busy, total.gaveUp, total.seconds);
  return total;
}

void killWriterRounds(const KillRounds& k) {
  const std::string base = baseLines(300);
  const std::string added = base + "tmp,caller.01\r\n";
  harness::writeFile(k.writerFile, base);
  const std::vector<std::string> args = {"toggle", k.writerFile, "caller.01", "tmp", "0"};

  std::atomic<bool> stop{false};
  ReadTally reads;
  std::thread reader;
  if (k.readMeanwhile) reader = std::thread(readLoop, k.readerFile, base, added, std::cref(stop), &reads);
  struct Join {
    std::atomic<bool>& stop;
    std::thread& t;
    ~Join() {
      stop = true;
      if (t.joinable()) t.join();
    }
  } join{stop, reader};

  std::mt19937 rng(4242);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < k.rounds; ++round) {
    // Each worker first waits out the stale locks the last one left.
    auto worker = startWorkerOn(k.launcher, args, 1);
    ASSERT_NE(worker, nullptr);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % static_cast<unsigned>(k.maxDelayUs)));
    // A launcher waits for the worker it started and ends as it ended.
    if (k.launcher.empty()) worker->signal(SIGKILL); else signalInnermost(*worker, SIGKILL);
    ASSERT_EQ(worker->wait(10000), 128 + SIGKILL) << worker->errors();
    const std::string now = harness::readFile(k.readerFile);
    if (now == base) ++sawOld;
    else if (now == added) ++sawNew;
    else FAIL() << "round " << round << ": the file is neither the old nor the new content (" << now.size()
                << " bytes)";
  }
  EXPECT_GE(sawOld, 20);
  EXPECT_GE(sawNew, 20);
  std::printf("killed %d times: %d old, %d new\n", k.rounds, sawOld, sawNew);
  if (k.readMeanwhile) {
    stop = true;
    reader.join();
    EXPECT_EQ(reads.other, 0) << "a reader saw neither the old nor the new content, first (" << reads.firstOther.size()
                              << " bytes):\n" << reads.firstOther.substr(0, 200);
    EXPECT_GT(reads.a + reads.b, 0) << "the reader never read the file whole";
    std::printf("meanwhile read %ld times: %ld old, %ld new, %ld neither, %ld failed and opened again\n",
                reads.a + reads.b + reads.other + reads.retried, reads.a, reads.b, reads.other, reads.retried);
  }

  // A last worker takes the stale locks over, works and leaves nothing behind.
  auto last = startWorkerOn(k.launcher, {"toggle", k.writerFile, "caller.01", "tmp", "3"}, 2);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->wait(20000), 0) << last->errors();
  EXPECT_EQ(harness::readFile(k.readerFile), base);
  EXPECT_EQ(support::leftovers(k.aliasDir), std::vector<std::string>{});
}

}  // namespace stress
