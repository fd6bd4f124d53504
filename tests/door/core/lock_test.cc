// Lock files between real processes: each node is a lock_holder process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/harness/process.h"

namespace {

// One report line of a lock_holder: its time and the held flag.
struct Report {
  bool seen = false;
  std::int64_t ms = 0;
  int held = -1;
};

Report findReport(const std::string& errors, const std::string& tag) {
  std::istringstream in(errors);
  std::string line;
  Report r;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != tag) continue;
    r.seen = true;
    words >> r.ms >> r.held;
    return r;
  }
  return r;
}

class Node {
 public:
  /// `unitMs` above 0 runs the node with a shorter one-second unit.
  void start(const std::vector<std::string>& args, int uid = -1, int unitMs = 0) {
    harness::RunOptions o;
    o.uid = uid;
    o.argv = {unitMs > 0 ? LOCK_HOLDER_FAST_PATH : LOCK_HOLDER_PATH};
    if (unitMs > 0) o.env = {{"VELMORA_TEST_SECOND_MS", std::to_string(unitMs)}};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.pipes = true;
    ASSERT_TRUE(p.start(o));
  }
  Report waitReport(const std::string& tag, int timeoutMs = 9000) {
    p.waitFor([&] { return findReport(p.errors(), tag).seen; }, timeoutMs);
    return findReport(p.errors(), tag);
  }
  harness::Process p;
};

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
  EXPECT_EQ("", dir.read("ALIAS.IX")) << "the lock file exists and is empty";
  ASSERT_TRUE(a.waitReport("UNLOCKED").seen);
  EXPECT_EQ(0, a.p.wait());
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
  EXPECT_FALSE(dir.exists("ALIAS.IN")) << "locking never touches the file itself";
}

TEST_F(LockFiles, LockReleasedDuringTheSecondWaitIsTakenRightAfterIt) {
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
  // which is during B's second wait, one to two seconds after B's start.
  const std::int64_t waited = bLocked.ms - b.waitReport("STARTED").ms;
  EXPECT_GE(waited, 1500) << "two waits";
  EXPECT_LT(waited, 2600) << "two waits, no take-over of a live lock";
  EXPECT_EQ(1, bLocked.held);
  EXPECT_EQ(0, b.p.wait());
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
}

TEST_F(LockFiles, StaleLockIsTakenOverAfterFiveWaitsAndDeletedByUnlock) {
  dir.write("ALIAS.IX", "left behind by a crashed node");
  Node b;
  b.start({"nokit", file, "500"});
  Report got = b.waitReport("LOCKED");
  ASSERT_TRUE(got.seen) << b.p.errors();
  const std::int64_t waited = got.ms - b.waitReport("STARTED").ms;
  EXPECT_GE(waited, 3500);
  EXPECT_LE(waited, 6000);
  EXPECT_EQ(1, got.held);
  EXPECT_EQ("", dir.read("ALIAS.IX")) << "the taken-over lock is empty";
  ASSERT_TRUE(b.waitReport("UNLOCKED").seen);
  EXPECT_EQ(0, b.p.wait());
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
// every look, but never the same file for five waits. That is no lock left
// behind, and taking it over would put two nodes on the file at once.
TEST_F(LockFiles, ALockHandedOnFromNodeToNodeIsNotTakenOver) {
  constexpr int kUnitMs = 100;       // five waits: half a second
  constexpr int kHandOnMs = 150;     // a fresh lock file this often
  constexpr int kBusyForMs = 1200;   // less than the fifteen waits of the bound
  harness::writeFile(lock, "");
  Node node;
  node.start({"nokit", file, "50"}, -1, kUnitMs);
  Report started = node.waitReport("STARTED");
  ASSERT_TRUE(started.seen) << node.p.errors();
  const std::int64_t until = started.ms + kBusyForMs;
  while (platform::realClock().wallMs() < until) {
    ::usleep(kHandOnMs * 1000);
    harness::writeFile(lock + ".next", "");
    ASSERT_EQ(0, ::rename((lock + ".next").c_str(), lock.c_str()));
  }
  ::unlink(lock.c_str());
  Report locked = node.waitReport("LOCKED");
  ASSERT_TRUE(locked.seen) << node.p.errors();
  EXPECT_GE(locked.ms - started.ms, kBusyForMs) << "a live lock was taken over";
  EXPECT_EQ(1, locked.held);
  EXPECT_EQ(0, node.p.wait(9000));
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
}

TEST_F(LockFiles, AHolderWhoseLockWasTakenOverLeavesTheNewLockAlone) {
  Node slow, other;
  slow.start({"nokit", file, "7000"});
  ASSERT_TRUE(slow.waitReport("LOCKED").seen) << slow.p.errors();
  other.start({"nokit", file, "4000"});
  Report taken = other.waitReport("LOCKED");
  ASSERT_TRUE(taken.seen) << other.p.errors();
  Report slowRelease = slow.waitReport("RELEASING");
  ASSERT_TRUE(slowRelease.seen);
  EXPECT_EQ(0, slowRelease.held) << "the slow holder can tell its lock is gone";
  ASSERT_TRUE(slow.waitReport("UNLOCKED").seen);
  EXPECT_TRUE(dir.exists("ALIAS.IX")) << "the slow holder deleted the new holder's lock";
  Report otherRelease = other.waitReport("RELEASING");
  EXPECT_EQ(1, otherRelease.held);
  EXPECT_EQ(0, other.p.wait(9000));
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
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
      n.start({"nokit", file, "20000"});
    else if (c.waitForOther)
      n.start({"kit", dir.file("NODE.CFG"), file, "20000", dir.file("TRASH.CAN")});
    else
      n.start({"kit", dir.file("NODE.CFG"), file, "20000"});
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
