// The lock-file protocol in one process, with the wait replaced by a function
// that counts the waits and plays the other nodes' part. Another node's kernel
// lock is an open file description of the test's own: such locks conflict
// between descriptions even within one process.
#include "platform/lock_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/cleanup.h"
#include "platform/exclusive_create.h"
#include "platform/file_identity.h"
#include "platform/unique_fd.h"
#include "tests/harness/process.h"
#include "tests/support/lock_report.h"

namespace {

constexpr int kStepMs = 100;          // every wait of a lock is this long
constexpr int kAllWaits = 15000 / kStepMs;  // fifteen seconds of them in all

using support::kernelLock;

class LockFile : public ::testing::Test {
 protected:
  /// A wait that counts itself, notes its length and then does what
  /// `onWait` (given the wait's number, counted from 1) says another node
  /// does meanwhile.
  platform::LockWait fakeWait() {
    return [this](int ms) {
      ++waits;
      if (ms != kStepMs) oddSteps = true;
      if (onWait) onWait(waits);
    };
  }
  /// Another node's lock, put in place by a rename as a node taking a lock
  /// over does: with a holder's line (another process of our host) and, when
  /// `alive`, its kernel lock held in `other` until the test lets go.
  void otherNodeLocks(bool alive = true, const std::string& content = platform::lockOwnerLineOf(4242)) {
    const std::string next = lock + ".other";
    harness::writeFile(next, content);
    platform::UniqueFd held;
    if (alive) {
      held = kernelLock(next);
      ASSERT_TRUE(held.valid());
    }
    ASSERT_EQ(0, ::rename(next.c_str(), lock.c_str()));
    other = std::move(held);
  }
  /// The other node dies: the kernel drops its lock, its file stays.
  void otherNodeDies() { other.reset(); }
  /// A wait that really sleeps (the ages are real time) and counts.
  platform::LockWait sleepingWait() {
    return [this](int ms) {
      ++waits;
      waitedMs += ms;
      if (ms > longestWaitMs) longestWaitMs = ms;
      platform::sleepMs(ms);
    };
  }
  /// Sets the lock file's time of change `seconds` back (ahead when
  /// negative).
  void ageLock(int seconds) { ageFile(lock, seconds); }
  static void ageFile(const std::string& path, int seconds) {
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= seconds;
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
  }
  static std::string host() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
  }
  platform::FileIdentity lockIdentity() { return platform::identityOf(lock.c_str()); }
  /// The directory's entries besides ALIAS.IX: no work file may be left.
  int strayFiles() {
    int n = 0;
    DIR* d = ::opendir(dir.path().c_str());
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name != "ALIAS.IX") ++n;
    }
    ::closedir(d);
    return n;
  }

  harness::TempDir dir;
  std::string file = dir.file("ALIAS.IN");
  std::string lock = dir.file("ALIAS.IX");
  platform::UniqueFd other;
  int waits = 0;
  int waitedMs = 0, longestWaitMs = 0;
  bool oddSteps = false;
  std::function<void(int)> onWait;
};

TEST(LockName, LastCharacterBecomesXAndANameEndingInXGetsOneMore) {
  struct Case {
    const char* file;
    const char* lock;
  } cases[] = {
      {"ALIAS.IN", "ALIAS.IX"},
      {"ALIAS.OUT", "ALIAS.OUX"},
      {"/pcb/uucp/ALIAS.OUT", "/pcb/uucp/ALIAS.OUX"},
      {"/b/TRASH.CAN", "/b/TRASH.CAX"},
      {"IN.ASC", "IN.ASX"},
      {"VELMO.CFG", "VELMO.CFX"},
      {"velmo.cfg", "velmo.cfX"},
      {"DOOR.CFX", "DOOR.CFXX"},
      {"door.cfx", "door.cfX"},  // only an upper-case X gets one more
      {"A", "X"},
      {"X", "XX"},
      {"", "X"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lock, platform::lockName(c.file)) << c.file;
}

TEST_F(LockFile, AFreeLockIsTakenWithoutWaitingHoldsItsKernelLockAndUnlockRemovesIt) {
  EXPECT_EQ(platform::LockResult::Held, platform::lockFile(file, fakeWait()));
  EXPECT_EQ(0, waits);
  EXPECT_EQ("velmo " + std::to_string(::getpid()) + "@" + host() + "\r\n", dir.read("ALIAS.IX"))
      << "the lock names its holder";
  EXPECT_EQ(0, strayFiles()) << "the file made beside the lock is gone";
  EXPECT_TRUE(platform::lockStillHeld(file));
  EXPECT_FALSE(kernelLock(lock).valid()) << "the holder keeps a kernel lock on its lock file";
  platform::unlockFile(file);
  EXPECT_FALSE(platform::pathExists(lock));
  EXPECT_FALSE(platform::lockStillHeld(file));
}

TEST_F(LockFile, ALeftoverOfOurOwnFreshFileIsNoObstacle) {
  // A process of the same host and number died while taking a dead lock
  // over: its fresh file beside the lock is a leftover, reused by ours.
  dir.write("ALIAS.IX." + platform::hostNameInFileNames() + "." + std::to_string(::getpid()) + ".new", "");
  otherNodeLocks(false);
  EXPECT_EQ(platform::LockResult::Held, platform::lockFile(file, fakeWait()));
  EXPECT_EQ(platform::lockOwnerLine(), dir.read("ALIAS.IX"));
  EXPECT_EQ(0, strayFiles());
  platform::unlockFile(file);
}

// Fresh files and age probes of nodes killed on the way, where the file
// system has no unnamed files: the next node that takes a lock there removes
// those whose kernel lock is gone, and leaves those of makers at work alone,
// whatever process number their names carry (numbers are reused, and one of
// another machine or container may be the same as a live one here).
TEST_F(LockFile, LeftoversGoWithTheNextTakeOverWhenTheirKernelLockIsGone) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(child, ::waitpid(child, nullptr, 0));
  const std::string dead = std::to_string(child), alive = std::to_string(::getppid());
  const std::string ours = "ALIAS.IX." + platform::hostNameInFileNames() + ".";
  const std::string line = "velmo 7@elsewhere\r\n";
  struct Leftover {
    std::string name, content;
    bool locked;
    int ageSeconds;
    bool stays;
  } leftovers[] = {
      {ours + dead + ".new", line, false, 0, false},       // its maker is gone
      {ours + alive + ".new", line, false, 0, false},      // a live process got the number since
      {ours + dead + ".new.", line, true, 0, true},        // not a fresh file's name
      {ours + "9" + dead + ".new", line, true, 0, true},   // a maker at work, whatever its number
      {ours + dead + "1.age", "\r\n", false, 0, true},   // a live node's probe, just written
      {ours + dead + "2.age", "\r\n", false, 3, false},  // a probe left behind
      {ours + dead + "3.new", "", false, 0, true},         // made, not yet locked
      {ours + dead + "4.new", "", false, 3, false},        // its maker died before its lock
      {"ALIAS.IX.elsewhere.7.new", line, false, 0, false},
      {"ALIAS.IX.elsewhere.8.new", line, true, 0, true},
      {"ALIAS.INX.elsewhere.7.new", line, false, 0, true},  // another lock's
  };
  std::vector<platform::UniqueFd> locks;
  for (const Leftover& l : leftovers) {
    dir.write(l.name, l.content);
    if (l.ageSeconds) ageFile(dir.file(l.name), l.ageSeconds);
    if (l.locked) locks.push_back(kernelLock(dir.file(l.name)));
  }
  otherNodeLocks(false);
  platform::LockTimes times;
  times.leftoverAgeMs = 2000;
  ASSERT_EQ(platform::LockResult::Held, platform::lockFile(file, fakeWait(), times));
  for (const Leftover& l : leftovers) EXPECT_EQ(l.stays, dir.exists(l.name)) << l.name;
  platform::unlockFile(file);
}

TEST_F(LockFile, ALiveLockIsWaitedForInTenthsOfASecond) {
  struct Case {
    const char* name;
    int releasedAt;  ///< the holder deletes its lock during this wait
  } cases[] = {{"at the first wait", 1}, {"at the twelfth", 12}, {"at the last", kAllWaits}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waits = 0;
    otherNodeLocks();
    onWait = [&](int n) {
      if (n == c.releasedAt) {
        ::unlink(lock.c_str());
        otherNodeDies();
      }
    };
    EXPECT_EQ(platform::LockResult::Held, platform::lockFile(file, fakeWait()));
    EXPECT_EQ(c.releasedAt, waits);
    EXPECT_FALSE(oddSteps) << "every wait is one step";
    EXPECT_TRUE(platform::lockStillHeld(file));
    platform::unlockFile(file);
  }
}

TEST_F(LockFile, ALiveHolderIsNeverTakenOverAndTheFilesAreBusy) {
  struct Case {
    const char* name;
    bool handedOn;  ///< the lock changes hands between live nodes at every wait
  } cases[] = {{"one holder working on", false}, {"busy nodes handing it on", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waits = 0;
    otherNodeLocks();
    onWait = [&](int) {
      if (c.handedOn) otherNodeLocks();
    };
    const platform::FileIdentity before = lockIdentity();
    EXPECT_EQ(platform::LockResult::Busy, platform::lockFile(file, fakeWait()));
    EXPECT_EQ(kAllWaits, waits) << "fifteen seconds of waits in all";
    EXPECT_FALSE(platform::lockStillHeld(file));
    if (!c.handedOn) {
      EXPECT_TRUE(lockIdentity() == before) << "the live lock was replaced";
    }
    EXPECT_EQ(platform::lockOwnerLineOf(4242), dir.read("ALIAS.IX"));
    platform::unlockFile(file);
    EXPECT_TRUE(platform::pathExists(lock)) << "a lock never made is not ours to delete";
    otherNodeDies();
    ::unlink(lock.c_str());
  }
}

TEST_F(LockFile, ALockWhoseHolderDiedIsTakenOverAtOnce) {
  struct Case {
    const char* name;
    int diesAt;  ///< 0: dead before we come
  } cases[] = {{"found dead", 0}, {"dies at the third wait", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waits = 0;
    otherNodeLocks();
    if (c.diesAt == 0) otherNodeDies();
    onWait = [&](int n) {
      if (n == c.diesAt) otherNodeDies();
    };
    const platform::FileIdentity dead = lockIdentity();
    EXPECT_EQ(platform::LockResult::Held, platform::lockFile(file, fakeWait()));
    EXPECT_EQ(c.diesAt, waits) << "no wait after the holder's death";
    // Taken over by a rename: the lock never went away for the other nodes,
    // and the old holder could see it is no longer its own.
    EXPECT_FALSE(lockIdentity() == dead);
    EXPECT_EQ(platform::lockOwnerLine(), dir.read("ALIAS.IX"));
    EXPECT_FALSE(kernelLock(lock).valid()) << "the new lock carries its kernel lock from the start";
    EXPECT_EQ(0, strayFiles());
    EXPECT_TRUE(platform::lockStillHeld(file));
    platform::unlockFile(file);
    EXPECT_FALSE(platform::pathExists(lock));
  }
}

// A second taker holds the dead file's kernel lock while it puts its own lock
// in place: we must not take over beside it.
TEST_F(LockFile, OfTwoTakersOfADeadLockOnlyOneGetsIt) {
  otherNodeLocks(false);
  platform::UniqueFd rival = kernelLock(lock);
  ASSERT_TRUE(rival.valid());
  onWait = [&](int n) {
    if (n == 2) {
      otherNodeLocks();  // the rival's fresh, locked lock renamed over the dead one
      rival.reset();
    }
    if (n == 6) {
      ::unlink(lock.c_str());
      otherNodeDies();
    }
  };
  EXPECT_EQ(platform::LockResult::Held, platform::lockFile(file, fakeWait()));
  EXPECT_EQ(6, waits) << "the rival's lock was waited for until it let go";
  platform::unlockFile(file);
}

// A lock file without a holder's line comes from a program that keeps no
// kernel lock: it is judged by its age against a file just written beside it.
TEST_F(LockFile, ALockWithoutTheHoldersLineIsJudgedByItsAge) {
  struct Case {
    const char* name;
    const char* content;
    int agedAt;  ///< the lock is made six seconds old at this wait; 0: before
    int waits;
    platform::LockResult result;
  } cases[] = {
      {"old when found", "", 0, 0, platform::LockResult::Held},
      {"old at the fourth wait", "", 4, 4, platform::LockResult::Held},
      {"a line of something else", "left behind by a crashed node", 7, 7, platform::LockResult::Held},
      {"never old", "", -1, kAllWaits, platform::LockResult::Busy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waits = 0;
    otherNodeLocks(false, c.content);
    if (c.agedAt == 0) ageLock(6);
    onWait = [&](int n) {
      if (n == c.agedAt) ageLock(6);
    };
    EXPECT_EQ(c.result, platform::lockFile(file, fakeWait()));
    EXPECT_EQ(c.waits, waits);
    EXPECT_EQ(c.result == platform::LockResult::Held, platform::lockStillHeld(file));
    platform::unlockFile(file);
    ::unlink(lock.c_str());
    EXPECT_EQ(0, strayFiles()) << "the age probe is gone";
  }
}

// A lock file without the holder's line whose time of change lies in the
// future (a clock set wrong, a file copied from another machine) never grows
// old by the file system's clock. Nobody holding it, it is taken over once
// the waiting node has seen it unchanged for the stale age; a live holder's
// kernel lock still keeps it, however it is dated.
TEST_F(LockFile, ALockDatedInTheFutureIsJudgedByHowLongItStandsUnchanged) {
  struct Case {
    const char* name;
    bool kernelLocked;
    platform::LockResult result;
  } cases[] = {
      {"nobody holds it", false, platform::LockResult::Held},
      {"a live node holds it", true, platform::LockResult::Busy},
  };
  platform::LockTimes times;
  times.maxWaitMs = 1500;
  times.stepMs = 20;
  times.staleAgeMs = 400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waits = waitedMs = 0;
    otherNodeLocks(c.kernelLocked, "");
    ageLock(-600);  // ten minutes ahead
    const auto from = std::chrono::steady_clock::now();
    EXPECT_EQ(c.result, platform::lockFile(file, sleepingWait(), times));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
    if (c.result == platform::LockResult::Held) {
      EXPECT_GE(took.count(), times.staleAgeMs) << "taken before it stood unchanged for the stale age";
      EXPECT_LT(took.count(), times.staleAgeMs + 700) << "the watch did not end it";
      EXPECT_EQ(platform::lockOwnerLine(), dir.read("ALIAS.IX"));
    } else {
      EXPECT_EQ(times.maxWaitMs, waitedMs);
      EXPECT_EQ("", dir.read("ALIAS.IX")) << "the live holder's lock was replaced";
    }
    platform::unlockFile(file);
    otherNodeDies();
    ::unlink(lock.c_str());
    EXPECT_EQ(0, strayFiles());
  }
}

// The waits are settings: the maximum, the step, and a maximum of 0 that
// looks once and never waits. Busy comes after exactly the maximum, however
// it divides into steps.
TEST_F(LockFile, TheWaitsForALiveLockAreSettings) {
  struct Case {
    const char* name;
    int maxWaitMs, stepMs;
    int waits, longest;
  } cases[] = {
      {"look once", 0, 100, 0, 0},
      {"steps of 40 ms", 200, 40, 5, 40},
      {"a last step cut short", 250, 100, 3, 100},
      {"a step longer than all the waits", 30, 100, 1, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waits = waitedMs = longestWaitMs = 0;
    otherNodeLocks();
    platform::LockTimes times;
    times.maxWaitMs = c.maxWaitMs;
    times.stepMs = c.stepMs;
    EXPECT_EQ(platform::LockResult::Busy, platform::lockFile(file, sleepingWait(), times));
    EXPECT_EQ(c.waits, waits);
    EXPECT_EQ(c.maxWaitMs, waitedMs) << "Busy comes after the whole wait, not a step later";
    EXPECT_EQ(c.longest, longestWaitMs);
    EXPECT_EQ(platform::lockOwnerLineOf(4242), dir.read("ALIAS.IX"));
    otherNodeDies();
    ::unlink(lock.c_str());
  }
}

// A live lock the waiting node may not even open: another user's file of
// mode 0600 (an older program's, a tool's, a chmod). Its line cannot be read
// and the kernel lock cannot be asked for through it; the kernel's list of
// locks shows the holder's. The waiter runs as another user in a child
// (root opens anything).
TEST_F(LockFile, ALockTheWaiterCannotOpenIsNeverTakenOverWhileItsHolderLives) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run the waiter as another user";
  struct Case {
    const char* name;
    bool alive;
    platform::LockResult result;
  } cases[] = {
      {"its holder keeps its kernel lock", true, platform::LockResult::Busy},
      {"its holder is gone", false, platform::LockResult::Held},
  };
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    otherNodeLocks(c.alive);
    ASSERT_EQ(0, ::chmod(lock.c_str(), 0600));
    const platform::FileIdentity before = lockIdentity();
    const pid_t waiter = ::fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
      const gid_t nobody = 65534;
      if (::setgroups(1, &nobody) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(20);
      if (::open(lock.c_str(), O_RDONLY) >= 0) ::_exit(21);  // the case needs a file it cannot open
      platform::LockTimes times;
      times.maxWaitMs = 800;
      times.stepMs = 50;
      times.staleAgeMs = 200;
      const platform::LockResult got = platform::lockFile(file, [](int ms) { platform::sleepMs(ms); }, times);
      platform::unlockFile(file);
      ::_exit(got == platform::LockResult::Held ? 0 : got == platform::LockResult::Busy ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waiter, ::waitpid(waiter, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_LT(WEXITSTATUS(status), 20) << "the waiter could not be made another user who cannot open the lock";
    EXPECT_EQ(c.result == platform::LockResult::Held ? 0 : 1, WEXITSTATUS(status));
    if (c.alive) {
      EXPECT_TRUE(lockIdentity() == before) << "the live lock was replaced";
      EXPECT_EQ(platform::lockOwnerLineOf(4242), dir.read("ALIAS.IX"));
      EXPECT_FALSE(kernelLock(lock).valid()) << "the holder lost its kernel lock";
    } else {
      EXPECT_FALSE(platform::pathExists(lock)) << "the waiter took the dead lock and let it go";
    }
    otherNodeDies();
    ::unlink(lock.c_str());
    EXPECT_EQ(0, strayFiles());
  }
}

TEST_F(LockFile, ALockTakenOverFromUsIsLeftToItsNewHolder) {
  ASSERT_EQ(platform::LockResult::Held, platform::lockFile(file, fakeWait()));
  otherNodeLocks();
  const platform::FileIdentity theirs = lockIdentity();
  EXPECT_FALSE(platform::lockStillHeld(file));
  platform::unlockFile(file);
  EXPECT_TRUE(lockIdentity() == theirs) << "another node's lock is never deleted";
  // Nor at the end of the program.
  platform::runCleanup();
  EXPECT_TRUE(lockIdentity() == theirs);
}

TEST_F(LockFile, ALockNeverMadeIsNotOursToDelete) {
  otherNodeLocks();
  platform::unlockFile(file);
  EXPECT_TRUE(platform::pathExists(lock));
  EXPECT_FALSE(platform::lockStillHeld(file));
}

TEST_F(LockFile, SomethingElseAtTheLocksNameIsNoLockAndNotWaitedFor) {
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a directory", [&] { ASSERT_EQ(0, ::mkdir(lock.c_str(), 0755)); }},
      {"a link to a regular file",
       [&] {
         dir.write("elsewhere", "");
         ASSERT_EQ(0, ::symlink(dir.file("elsewhere").c_str(), lock.c_str()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waits = 0;
    c.make();
    EXPECT_EQ(platform::LockResult::Unavailable, platform::lockFile(file, fakeWait()));
    EXPECT_EQ(0, waits);
    EXPECT_FALSE(platform::lockStillHeld(file));
    platform::unlockFile(file);
    EXPECT_TRUE(platform::pathExists(lock)) << "what stands there is left alone";
    struct stat st;
    ASSERT_EQ(0, ::lstat(lock.c_str(), &st));
    EXPECT_FALSE(S_ISREG(st.st_mode));
    if (S_ISDIR(st.st_mode))
      ::rmdir(lock.c_str());
    else
      ::unlink(lock.c_str());
  }
}

TEST_F(LockFile, TheEndOfTheProgramRemovesAHeldLock) {
  ASSERT_EQ(platform::LockResult::Held, platform::lockFile(file, fakeWait()));
  ASSERT_TRUE(platform::pathExists(lock));
  platform::runCleanup();
  EXPECT_FALSE(platform::pathExists(lock));
  platform::unlockFile(file);
}

TEST_F(LockFile, AReleasedLockIsNoLongerRemovedAtTheEnd) {
  // Released and then made by another node: the end of our program leaves it.
  ASSERT_EQ(platform::LockResult::Held, platform::lockFile(file, fakeWait()));
  platform::unlockFile(file);
  otherNodeLocks();
  platform::runCleanup();
  EXPECT_TRUE(platform::pathExists(lock));
}

TEST(FileIdentity, NamesTheEntryItselfNotWhereALinkPoints) {
  harness::TempDir dir;
  const std::string target = dir.file("target");
  const std::string link = dir.file("link");
  std::FILE* f = std::fopen(target.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
  EXPECT_TRUE(platform::identityOf(link.c_str()).known);
  EXPECT_FALSE(platform::identityOf(link.c_str()) == platform::identityOf(target.c_str()));
  EXPECT_FALSE(platform::identityOf(dir.file("none").c_str()).known);
  // Removing the link by the target's identity would remove the wrong entry.
  platform::removeIfSame(link.c_str(), platform::identityOf(target.c_str()));
  EXPECT_TRUE(platform::pathExists(link));
  platform::removeIfSame(link.c_str(), platform::identityOf(link.c_str()));
  EXPECT_FALSE(platform::pathExists(link));
  EXPECT_TRUE(platform::pathExists(target));
}

}  // namespace
