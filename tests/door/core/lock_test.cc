// Lock files between real processes: each node is a lock_holder process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_identity.h"
#include "platform/lock_file.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"
#include "tests/harness/process.h"
#include "tests/support/lock_report.h"

namespace {

using Report = support::LockReport;
const auto& findReport = support::findLockReport;

class Node {
 public:
  /// `unitMs` above 0 runs the node with a shorter one-second unit.
  /// `env` is added to the node's environment. `args` may start with the
  /// lock's timings and "at-once" (see lock_holder.cc).
  void start(const std::vector<std::string>& args, int uid = -1, int unitMs = 0,
             const std::vector<std::pair<std::string, std::string>>& env = {}, int gid = -1) {
    harness::RunOptions o;
    o.uid = uid;
    o.gid = gid;
    o.argv = {LOCK_HOLDER_PATH};
    if (unitMs > 0) o.env = {{"VELMORA_TEST_SECOND_MS", std::to_string(unitMs)}};
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.pipes = true;
    ASSERT_TRUE(p.start(o));
  }
  Report waitReport(const std::string& tag, int timeoutMs = 9000) { return support::waitLockReport(p, tag, timeoutMs); }
  harness::Process p;
};

using support::kernelLock;

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class LockFiles : public ::testing::Test {
 protected:
  harness::TempDir dir;
  std::string file = dir.file("ALIAS.IN");
  std::string lock = dir.file("ALIAS.IX");
};

TEST_F(LockFiles, FreeLockIsTakenAtOnceAndUnlockRemovesIt) {
  Node a;
  a.start({"nokit", file, "600"});
  Report got = a.waitReport("LOCKED");
  ASSERT_TRUE(got.seen) << a.p.errors();
  EXPECT_LT(got.ms - a.waitReport("STARTED").ms, 500) << "a free lock must not wait";
  EXPECT_EQ(1, got.held);
  EXPECT_EQ("Held", got.result);
  EXPECT_EQ(platform::lockOwnerLineOf(a.p.pid()), dir.read("ALIAS.IX"))
      << "the lock file names its holder";
  ASSERT_TRUE(a.waitReport("UNLOCKED").seen);
  EXPECT_EQ(0, a.p.wait());
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
  EXPECT_FALSE(dir.exists("ALIAS.IN")) << "locking never touches the file itself";
}

TEST_F(LockFiles, LockReleasedDuringAWaitIsTakenRightAfterIt) {
  Node a, b;
  a.start({"nokit", file, "2000"});
  Report aLocked = a.waitReport("LOCKED");
  ASSERT_TRUE(aLocked.seen) << a.p.errors();
  b.start({"nokit", file, "100"});
  Report aDone = a.waitReport("UNLOCKED");
  Report bLocked = b.waitReport("LOCKED");
  ASSERT_TRUE(aDone.seen && bLocked.seen) << a.p.errors() << b.p.errors();
  EXPECT_GE(bLocked.ms, aDone.ms) << "never two holders at once";
  EXPECT_LE(bLocked.ms - aDone.ms, 1100) << "taken at the end of the wait in which it went";
  // Both start 50 ms into a second; A lets go 2 s after it took the lock,
  // about one second after B's start.
  const std::int64_t waited = bLocked.ms - b.waitReport("STARTED").ms;
  EXPECT_GE(waited, 500) << "the live lock was waited for";
  EXPECT_LT(waited, 2600) << "no take-over of a live lock, no wait after it went";
  EXPECT_EQ(1, bLocked.held);
  EXPECT_EQ("Held", bLocked.result);
  EXPECT_EQ(0, b.p.wait());
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
}

// A lock file of a program that keeps no kernel lock on it is judged by its
// age: taken over once it is as old as the stale age (here 2 s instead of the
// door's 5 s), and not before.
TEST_F(LockFiles, ALockWithoutItsHoldersLineIsTakenOverAtTheStaleAge) {
  constexpr int kStaleAgeMs = 2000;
  const std::int64_t writtenAt = platform::realClock().wallMs();
  dir.write("ALIAS.IX", "left behind by a crashed node");
  Node b;
  b.start({"stale-age=" + std::to_string(kStaleAgeMs), "nokit", file, "500"});
  Report got = b.waitReport("LOCKED");
  ASSERT_TRUE(got.seen) << b.p.errors();
  const std::int64_t age = got.ms - writtenAt;
  EXPECT_GE(age, kStaleAgeMs - 100) << "taken over before it was old";
  EXPECT_LE(age, kStaleAgeMs + 1000) << "not taken over at its age";
  EXPECT_EQ(1, got.held);
  EXPECT_EQ(platform::lockOwnerLineOf(b.p.pid()), dir.read("ALIAS.IX"))
      << "the taken-over lock is the new holder's";
  ASSERT_TRUE(b.waitReport("UNLOCKED").seen);
  EXPECT_EQ(0, b.p.wait());
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
}

// Holder and waiter are two users of the board's group, and the live lock
// file is the holder's alone (mode 0600: an older program's, a tool's, a
// chmod): the waiter can neither read its line nor ask the kernel through
// it. It must not take the lock over by its age: it is busy, the lock stays
// the holder's, and its own unlock deletes nothing.
TEST_F(LockFiles, ALiveLockTheWaiterCannotOpenIsNeverTakenOver) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run the nodes as two users";
  constexpr int kHolder = 65533, kWaiter = 65534, kGroup = 65534;
  ASSERT_EQ(0, ::chown(dir.path().c_str(), 0, kGroup));
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0775));
  Node holder, waiter;
  holder.start({"at-once", "nokit", file, "2500"}, kHolder, 0, {}, kGroup);
  Report held = holder.waitReport("LOCKED");
  ASSERT_TRUE(held.seen) << holder.p.errors();
  ASSERT_EQ("Held", held.result);
  ASSERT_EQ(0, ::chmod(lock.c_str(), 0600));
  const platform::FileIdentity before = platform::identityOf(lock.c_str());
  const std::string line = dir.read("ALIAS.IX");
  waiter.start({"at-once", "max-wait=1000", "step=50", "stale-age=200", "nokit", file, "0"}, kWaiter, 0, {}, kGroup);
  Report got = waiter.waitReport("LOCKED");
  ASSERT_TRUE(got.seen) << waiter.p.errors();
  EXPECT_EQ("Busy", got.result);
  EXPECT_EQ(0, got.held);
  EXPECT_EQ(0, waiter.p.wait(9000));
  EXPECT_TRUE(holder.p.running()) << "the holder ended early: " << holder.p.errors();
  EXPECT_TRUE(platform::identityOf(lock.c_str()) == before) << "the live lock was taken over";
  EXPECT_EQ(line, dir.read("ALIAS.IX"));
  EXPECT_FALSE(kernelLock(lock).valid()) << "the holder's kernel lock is gone";
  Report released = holder.waitReport("RELEASING");
  ASSERT_TRUE(released.seen) << holder.p.errors();
  EXPECT_EQ(1, released.held) << "the holder lost its lock";
  EXPECT_EQ(0, holder.p.wait(9000));
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
}

TEST_F(LockFiles, ADirectoryNamedLikeTheLockDoesNotLock) {
  ASSERT_EQ(0, ::mkdir(lock.c_str(), 0755));
  Node b;
  b.start({"nokit", file, "100"});
  Report got = b.waitReport("LOCKED");
  ASSERT_TRUE(got.seen) << b.p.errors();
  EXPECT_LT(got.ms - b.waitReport("STARTED").ms, 500) << "a directory is no lock to wait for";
  EXPECT_EQ(0, got.held) << "nor can it become ours";
  EXPECT_EQ("Unavailable", got.result) << "the node goes on without the lock";
  EXPECT_EQ(0, b.p.wait());
  EXPECT_TRUE(isDirectory(lock)) << "the directory is left alone";
}

TEST_F(LockFiles, AnUnwritableDirectoryMeansGoingOnWithoutALock) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run the node as another user";
  // The node runs as nobody in a directory it may enter but not write.
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0555));
  Node b;
  b.start({"nokit", file, "100"}, 65534);
  Report got = b.waitReport("LOCKED");
  ASSERT_TRUE(got.seen) << b.p.errors();
  EXPECT_LT(got.ms - b.waitReport("STARTED").ms, 500) << "nothing to wait for";
  EXPECT_EQ(0, got.held);
  EXPECT_EQ("Unavailable", got.result);
  EXPECT_EQ(0, b.p.wait());
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
}

TEST_F(LockFiles, ContendingNodesNeverHoldTheLockTogether) {
  Node nodes[3];
  for (Node& n : nodes) n.start({"nokit", file, "300"});
  struct Span {
    std::int64_t from, to;
  } spans[3];
  for (int i = 0; i < 3; ++i) {
    Report locked = nodes[i].waitReport("LOCKED");
    Report released = nodes[i].waitReport("RELEASING");
    ASSERT_TRUE(locked.seen && released.seen) << nodes[i].p.errors();
    EXPECT_EQ(1, released.held) << "nobody took it over while it was held";
    spans[i] = {locked.ms, released.ms};
  }
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      EXPECT_TRUE(spans[i].to <= spans[j].from || spans[j].to <= spans[i].from)
          << "nodes " << i << " and " << j << " held the lock at the same time";
  for (Node& n : nodes) EXPECT_EQ(0, n.p.wait(9000));
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
}

// Busy nodes hand the lock on from one to the next: the lock file is there at
// every look, each one held by a live node. Taking it over would put two nodes
// on the file at once.
TEST_F(LockFiles, ALockHandedOnFromNodeToNodeIsNotTakenOver) {
  constexpr int kUnitMs = 100;       // fifteen seconds of waits: 1.5 s
  constexpr int kHandOnMs = 150;     // a fresh lock file this often
  constexpr int kBusyForMs = 1200;   // less than all the waits together
  auto handOn = [&] {
    harness::writeFile(lock + ".next", platform::lockOwnerLineOf(1));
    platform::UniqueFd held = kernelLock(lock + ".next");
    EXPECT_TRUE(held.valid());
    EXPECT_EQ(0, ::rename((lock + ".next").c_str(), lock.c_str()));
    return held;
  };
  platform::UniqueFd holder = handOn();
  Node node;
  node.start({"nokit", file, "50"}, -1, kUnitMs);
  Report started = node.waitReport("STARTED");
  ASSERT_TRUE(started.seen) << node.p.errors();
  const std::int64_t until = started.ms + kBusyForMs;
  while (platform::realClock().wallMs() < until) {
    ::usleep(kHandOnMs * 1000);
    holder = handOn();
  }
  ::unlink(lock.c_str());
  holder.reset();
  Report locked = node.waitReport("LOCKED");
  ASSERT_TRUE(locked.seen) << node.p.errors();
  EXPECT_GE(locked.ms - started.ms, kBusyForMs) << "a live lock was taken over";
  EXPECT_EQ(1, locked.held);
  EXPECT_EQ(0, node.p.wait(9000));
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
}

TEST_F(LockFiles, AHolderWhoseLockWasTakenOverLeavesTheNewLockAlone) {
  // Where the file system keeps no kernel locks, a lock may still be taken
  // over by its age; the holder must then leave the new lock alone.
  Node slow;
  slow.start({"nokit", file, "1500"});
  ASSERT_TRUE(slow.waitReport("LOCKED").seen) << slow.p.errors();
  harness::writeFile(lock + ".taker", platform::lockOwnerLineOf(1));
  platform::UniqueFd taker = kernelLock(lock + ".taker");
  ASSERT_TRUE(taker.valid());
  ASSERT_EQ(0, ::rename((lock + ".taker").c_str(), lock.c_str()));
  const platform::FileIdentity theirs = platform::identityOf(lock.c_str());
  Report slowRelease = slow.waitReport("RELEASING");
  ASSERT_TRUE(slowRelease.seen);
  EXPECT_EQ(0, slowRelease.held) << "the slow holder can tell its lock is gone";
  ASSERT_TRUE(slow.waitReport("UNLOCKED").seen);
  EXPECT_EQ(0, slow.p.wait(9000));
  EXPECT_TRUE(platform::identityOf(lock.c_str()) == theirs) << "the slow holder deleted the new holder's lock";
}

// The kernel drops a holder's lock when it dies, however it dies: the next
// node polls for that at every tenth of a second and is in at once.
TEST_F(LockFiles, AHolderKilledOutrightLetsTheNextNodeInWithinASecond) {
  Node holder, next;
  holder.start({"nokit", file, "60000"});
  ASSERT_TRUE(holder.waitReport("LOCKED").seen) << holder.p.errors();
  next.start({"nokit", file, "100"});
  ASSERT_TRUE(next.waitReport("STARTED").seen) << next.p.errors();
  next.p.drain(600);  // well into its waits
  EXPECT_FALSE(findReport(next.p.errors(), "LOCKED").seen) << "a live lock was taken over";
  const std::int64_t killedAt = platform::realClock().wallMs();
  holder.p.signal(SIGKILL);
  Report locked = next.waitReport("LOCKED");
  ASSERT_TRUE(locked.seen) << next.p.errors();
  std::printf("kill -9 to the next holder: %lld ms\n", static_cast<long long>(locked.ms - killedAt));
  EXPECT_LT(locked.ms - killedAt, 1000) << "the next node was not in within a second";
  EXPECT_EQ("Held", locked.result);
  EXPECT_EQ(1, locked.held);
  holder.p.wait();
  EXPECT_EQ(0, next.p.wait(9000));
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
}

// A live holder stopped for long: nobody takes its lock over; after all its
// waits (here 0.5 s) each other node answers busy and changes nothing. The
// holder is checked stopped at every try: a holder that died or ran on would
// prove nothing.
TEST_F(LockFiles, AStoppedHolderIsNeverTakenOverAndTheOtherNodeIsBusy) {
  Node holder;
  holder.start({"at-once", "nokit", file, "500"});
  Report held = holder.waitReport("LOCKED");
  ASSERT_TRUE(held.seen) << holder.p.errors();
  ASSERT_EQ("Held", held.result);
  holder.p.signal(SIGSTOP);
  ASSERT_TRUE(holder.p.waitStopped()) << "state " << holder.p.state();
  const platform::FileIdentity before = platform::identityOf(lock.c_str());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Node other;
    other.start({"at-once", "max-wait=500", "step=50", "nokit", file, "0"});
    Report got = other.waitReport("LOCKED");
    ASSERT_TRUE(got.seen) << other.p.errors();
    EXPECT_EQ("Busy", got.result);
    EXPECT_EQ(0, got.held);
    EXPECT_EQ(0, other.p.wait(9000));
    EXPECT_TRUE(holder.p.stopped()) << "the holder is no longer stopped: state " << holder.p.state();
    EXPECT_TRUE(platform::identityOf(lock.c_str()) == before) << "the stopped holder's lock was replaced";
  }
  holder.p.signal(SIGCONT);
  Report released = holder.waitReport("RELEASING");
  ASSERT_TRUE(released.seen) << holder.p.errors();
  EXPECT_EQ(1, released.held) << "the stopped holder lost its lock";
  EXPECT_EQ(0, holder.p.wait(9000));
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
}

// The time of day stepped an hour back or forward while a node waits for a
// live lock: the waits run on the monotonic clock, so the node neither stalls
// for the hour nor counts it as waits done (fifteen seconds of them: it would
// answer busy). The four cases run side by side, each on a file of its own.
TEST_F(LockFiles, AClockStepDuringTheWaitChangesNothing) {
  constexpr int kHoldMs = 1500;
  struct Case {
    const char* name;
    bool withKit;
    int stepSeconds;
  } cases[] = {
      {"plain sleep, an hour back", false, -3600},
      {"plain sleep, an hour forward", false, 3600},
      {"session wait, an hour back", true, -3600},
      {"session wait, an hour forward", true, 3600},
  };
  constexpr int kCases = 4;
  dir.write("DOOR.SYS", "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nPat Elmore\r\n");
  dir.write("NODE.CFG", "BBSDir " + dir.path() + "/\r\nTransport stdio\r\n");
  Node holders[kCases], waiters[kCases];
  std::chrono::steady_clock::time_point heldFrom[kCases];
  auto fileOf = [&](int i) { return dir.file("ALIAS" + std::to_string(i) + ".IN"); };
  auto stepFileOf = [&](int i) { return dir.file("clock" + std::to_string(i) + ".step"); };
  for (int i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].name);
    harness::writeFile(stepFileOf(i), "0");
    holders[i].start({"at-once", "nokit", fileOf(i), std::to_string(kHoldMs)});
    ASSERT_TRUE(holders[i].waitReport("LOCKED").seen) << holders[i].p.errors();
    heldFrom[i] = std::chrono::steady_clock::now();
    const std::vector<std::pair<std::string, std::string>> env = {
        {"LD_PRELOAD", CLOCK_STEP_SHIM_PATH},
        {"VELMORA_TEST_CLOCK_STEP_FILE", stepFileOf(i)},
        {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    if (cases[i].withKit)
      waiters[i].start({"at-once", "kit", dir.file("NODE.CFG"), fileOf(i), "100"}, -1, 0, env);
    else
      waiters[i].start({"at-once", "nokit", fileOf(i), "100"}, -1, 0, env);
  }
  for (int i = 0; i < kCases; ++i) ASSERT_TRUE(waiters[i].waitReport("STARTED").seen) << waiters[i].p.errors();
  // Well into every wait, the clocks are stepped.
  waiters[0].p.drain(400);
  for (int i = 0; i < kCases; ++i) harness::writeFile(stepFileOf(i), std::to_string(cases[i].stepSeconds));
  // Each waiter's report is timed as it comes, all of them read side by side.
  std::int64_t waitedMs[kCases] = {-1, -1, -1, -1};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHoldMs + 5000);
  for (int left = kCases; left > 0 && std::chrono::steady_clock::now() < until;) {
    for (int i = 0; i < kCases; ++i) {
      if (waitedMs[i] >= 0) continue;
      waiters[i].p.drain(5);
      if (!findReport(waiters[i].p.errors(), "LOCKED").seen) continue;
      waitedMs[i] =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - heldFrom[i]).count();
      --left;
    }
  }
  for (int i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].name);
    Node& waiter = waiters[i];
    const std::int64_t waited = waitedMs[i];
    Report locked = findReport(waiter.p.errors(), "LOCKED");
    ASSERT_TRUE(locked.seen) << "still waiting: " << waiter.p.errors();
    std::printf("%s: in after %lld ms of a %d ms hold\n", cases[i].name, static_cast<long long>(waited), kHoldMs);
    EXPECT_LT(waited, kHoldMs + 1500) << "the wait stalled on the stepped clock";
    EXPECT_EQ("Held", locked.result) << "the hour was counted as waits";
    Report released = holders[i].waitReport("RELEASING");
    ASSERT_TRUE(released.seen);
    EXPECT_EQ(1, released.held) << "the live holder's lock was taken over";
    EXPECT_EQ(0, holders[i].p.wait(9000));
    waiter.p.wait(9000);
    EXPECT_FALSE(platform::pathExists(platform::lockName(fileOf(i))));
  }
}

// A node whose program is ended from outside while it holds a lock: the lock
// goes with it, so no other node waits five seconds for it.
struct EndingCase {
  const char* name;
  bool withKit;
  bool waitForOther;  // holds ALIAS.IN's lock while waiting for TRASH.CAN's
  bool dropLine;      // the caller's connection goes instead of a signal
  int status;
};

TEST_F(LockFiles, AnEndedNodeLeavesNoLockBehind) {
  const EndingCase cases[] = {
      {"SIGTERM before the kit runs", false, false, false, 128 + SIGTERM},
      {"SIGTERM while holding", true, false, false, 2},
      {"SIGTERM while waiting for a second lock", true, true, false, 2},
      {"connection dropped while waiting for a second lock", true, true, true, 1},
      {"connection dropped while holding", true, false, true, 1},
  };
  dir.write("DOOR.SYS", "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nPat Elmore\r\n");
  dir.write("NODE.CFG", "BBSDir " + dir.path() + "/\r\nTransport stdio\r\n");
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.waitForOther) dir.write("TRASH.CAX", "");  // another node's lock
    Node n;
    if (!c.withKit)
      n.start({"at-once", "nokit", file, "20000"});
    else if (c.waitForOther)
      n.start({"at-once", "kit", dir.file("NODE.CFG"), file, "20000", dir.file("TRASH.CAN")});
    else
      n.start({"at-once", "kit", dir.file("NODE.CFG"), file, "20000"});
    ASSERT_TRUE(n.waitReport("LOCKED").seen) << n.p.errors();
    ASSERT_TRUE(dir.exists("ALIAS.IX"));
    n.p.drain(300);  // well inside the hold or the wait
    if (c.dropLine)
      n.p.closeInput();
    else
      n.p.signal(SIGTERM);
    EXPECT_EQ(c.status, n.p.wait(4000)) << n.p.errors();
    EXPECT_FALSE(dir.exists("ALIAS.IX")) << "the node's lock is gone with it";
    if (c.waitForOther) {
      EXPECT_TRUE(dir.exists("TRASH.CAX")) << "the other node's lock is not ours to delete";
      ::unlink(dir.file("TRASH.CAX").c_str());
    }
  }
}

}  // namespace
