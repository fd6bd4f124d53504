// The lock-file protocol in one process, with the one-second wait replaced
// by a function that counts the waits and plays the other nodes' part.
#include "platform/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/cleanup.h"
#include "platform/exclusive_create.h"
#include "platform/file_identity.h"
#include "tests/harness/process.h"

namespace {

class LockFile : public ::testing::Test {
 protected:
  /// A wait that counts itself and then does what `onWait` (given the wait's
  /// number, counted from 1) says another node does meanwhile.
  platform::WaitOneSecond fakeWait() {
    return [this] {
      ++waits;
      if (onWait) onWait(waits);
    };
  }
  /// Another node's lock: a file of its own at the lock's name, put in place
  /// by a rename as a node taking a lock over does.
  void otherNodeLocks() {
    const std::string other = lock + ".other";
    std::FILE* f = std::fopen(other.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(0, ::rename(other.c_str(), lock.c_str()));
  }
  platform::FileIdentity lockIdentity() { return platform::identityOf(lock.c_str()); }

  harness::TempDir dir;
  std::string file = dir.file("ALIAS.IN");
  std::string lock = dir.file("ALIAS.IX");
  int waits = 0;
  std::function<void(int)> onWait;
};

TEST(LockName, LastCharacterBecomesXAndAnXNameGetsOneMore) {
  EXPECT_EQ("ALIAS.IX", platform::lockName("ALIAS.IN"));
  EXPECT_EQ("/b/TRASH.CAX", platform::lockName("/b/TRASH.CAN"));
  EXPECT_EQ("NAMEXX", platform::lockName("NAMEX"));
  EXPECT_EQ("nameX", platform::lockName("namex")) << "only an upper-case X gets one more";
  EXPECT_EQ("X", platform::lockName(""));
}

TEST_F(LockFile, AFreeLockIsTakenWithoutWaitingAndUnlockRemovesIt) {
  platform::lockFile(file, fakeWait());
  EXPECT_EQ(0, waits);
  EXPECT_EQ("", dir.read("ALIAS.IX")) << "the lock exists and is empty";
  EXPECT_TRUE(platform::lockStillHeld(file));
  platform::unlockFile(file);
  EXPECT_FALSE(platform::pathExists(lock));
  EXPECT_FALSE(platform::lockStillHeld(file));
}

TEST_F(LockFile, ALockThatGoesAwayIsTakenAtTheNextWait) {
  otherNodeLocks();
  onWait = [&](int n) {
    if (n == 2) ::unlink(lock.c_str());
  };
  platform::lockFile(file, fakeWait());
  EXPECT_EQ(2, waits);
  EXPECT_TRUE(platform::lockStillHeld(file));
  platform::unlockFile(file);
}

TEST_F(LockFile, TheSameLockStandingThroughFiveWaitsIsTakenOver) {
  otherNodeLocks();
  const platform::FileIdentity stale = lockIdentity();
  platform::lockFile(file, fakeWait());
  EXPECT_EQ(5, waits);
  // Taken over by a rename: the lock never went away for the other nodes,
  // and the old holder can see it is no longer its own.
  EXPECT_TRUE(platform::pathExists(lock));
  EXPECT_FALSE(lockIdentity() == stale);
  EXPECT_TRUE(platform::lockStillHeld(file));
  EXPECT_FALSE(platform::pathExists(lock + ".new"));
  platform::unlockFile(file);
  EXPECT_FALSE(platform::pathExists(lock));
}

TEST_F(LockFile, ALockHandedOnIsWaitedForAfreshWithinABound) {
  struct Case {
    const char* name;
    int handOvers;  ///< the lock changes hands at each of the first n waits
    int waits;      ///< waits before this node holds the lock
  } cases[] = {
      {"one hand-over", 1, 1 + 5},
      {"three hand-overs", 3, 3 + 5},
      // Fourteen fresh starts at most: from the fifteenth wait on the count
      // is not started again, so a queue of busy nodes cannot starve us.
      {"endless hand-overs", 1000, 15 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waits = 0;
    otherNodeLocks();
    onWait = [&](int n) {
      if (n <= c.handOvers) otherNodeLocks();
    };
    platform::lockFile(file, fakeWait());
    EXPECT_EQ(c.waits, waits);
    EXPECT_TRUE(platform::lockStillHeld(file));
    platform::unlockFile(file);
  }
}

TEST_F(LockFile, ALockTakenOverFromUsIsLeftToItsNewHolder) {
  platform::lockFile(file, fakeWait());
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
  ASSERT_EQ(0, ::mkdir(lock.c_str(), 0755));
  platform::lockFile(file, fakeWait());
  EXPECT_EQ(0, waits);
  EXPECT_FALSE(platform::lockStillHeld(file));
  platform::unlockFile(file);
  struct stat st;
  ASSERT_EQ(0, ::stat(lock.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(LockFile, TheEndOfTheProgramRemovesAHeldLock) {
  platform::lockFile(file, fakeWait());
  ASSERT_TRUE(platform::pathExists(lock));
  platform::runCleanup();
  EXPECT_FALSE(platform::pathExists(lock));
}

TEST_F(LockFile, AReleasedLockIsNoLongerRemovedAtTheEnd) {
  // Released and then made by another node: the end of our program leaves it.
  platform::lockFile(file, fakeWait());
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
