#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "platform/atomic_replace.h"
#include "platform/exclusive_create.h"
#include "platform/regular_file.h"
#include "tests/harness/process.h"

namespace {

using platform::CreateResult;

TEST(ExclusiveCreate, SecondCreateSeesTheFirst) {
  harness::TempDir dir;
  const std::string lock = dir.file("ALIAS.IX");
  EXPECT_EQ(CreateResult::Created, platform::exclusiveCreate(lock));
  EXPECT_EQ(CreateResult::Exists, platform::exclusiveCreate(lock));
  EXPECT_EQ(CreateResult::Error, platform::exclusiveCreate(dir.file("no/such/dir/X")));
  EXPECT_TRUE(platform::isRegularFile(lock));
  ::mkdir(dir.file("D").c_str(), 0755);
  EXPECT_FALSE(platform::isRegularFile(dir.file("D")));
  EXPECT_TRUE(platform::pathExists(dir.file("D")));
}

// What stands at a name, as a look before an open: a link is followed to
// tell a regular file, and counts as something there even when it leads
// nowhere.
TEST(RegularFile, WhatStandsAtAName) {
  harness::TempDir dir;
  dir.write("FILE", "x");
  ASSERT_EQ(0, ::mkdir(dir.file("DIR").c_str(), 0755));
  ASSERT_EQ(0, ::mkfifo(dir.file("FIFO").c_str(), 0644));
  ASSERT_EQ(0, ::symlink("FILE", dir.file("LINK").c_str()));
  ASSERT_EQ(0, ::symlink("DIR", dir.file("DIRLINK").c_str()));
  ASSERT_EQ(0, ::symlink("GONE", dir.file("DANGLING").c_str()));
  const struct {
    const char* name;
    bool regular, exists;
  } cases[] = {{"FILE", true, true},      {"DIR", false, true},      {"FIFO", false, true},
               {"LINK", true, true},      {"DIRLINK", false, true},  {"DANGLING", false, true},
               {"MISSING", false, false}, {"FILE/X", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.regular, platform::isRegularFile(dir.file(c.name))) << c.name;
    EXPECT_EQ(c.exists, platform::pathExists(dir.file(c.name))) << c.name;
  }
}

TEST(AtomicReplace, ReplacesKeepingModeAndLeavesNoWorkFile) {
  harness::TempDir dir;
  dir.write("ALIAS.IN", "old,a\r\n");
  ::chmod(dir.file("ALIAS.IN").c_str(), 0640);
  platform::AtomicFile f;
  ASSERT_TRUE(f.begin(dir.file("ALIAS.IN"), dir.file("ALIAS.TMP")));
  EXPECT_TRUE(dir.exists("ALIAS.TMP"));
  EXPECT_EQ("old,a\r\n", dir.read("ALIAS.IN"));  // untouched until commit
  f.write("new,b\r\n");
  ASSERT_TRUE(f.commit());
  EXPECT_EQ("new,b\r\n", dir.read("ALIAS.IN"));
  EXPECT_FALSE(dir.exists("ALIAS.TMP"));
  struct stat st;
  ASSERT_EQ(0, ::stat(dir.file("ALIAS.IN").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

// Whoever could write the directory may have put a set-id program or an
// executable in the file's place: the replacement takes only the read and
// write bits.
TEST(AtomicReplace, TakesOnlyTheReadAndWriteBits) {
  const struct {
    mode_t before, after;
  } cases[] = {{04755, 0644}, {02775, 0664}, {01777, 0666}, {0700, 0600}, {0666, 0666}, {0400, 0400}};
  harness::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before));
    dir.write("ALIAS.IN", "old,a\r\n");
    ASSERT_EQ(0, ::chmod(dir.file("ALIAS.IN").c_str(), c.before));
    ASSERT_TRUE(platform::atomicReplace(dir.file("ALIAS.IN"), "new,b\r\n"));
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.file("ALIAS.IN").c_str(), &st));
    EXPECT_EQ(c.after, st.st_mode & 07777);
  }
}

// An ordinary user who shares the file's group keeps the file in it; the
// owner becomes the writer (only root may give a file away).
TEST(AtomicReplace, KeepsTheGroupWhereTheWriterBelongsToIt) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to play two users";
  harness::TempDir dir;
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
  dir.write("ALIAS.IN", "old,a\r\n");
  ASSERT_EQ(0, ::chown(dir.file("ALIAS.IN").c_str(), 65533, 65532));
  ASSERT_EQ(0, ::chmod(dir.file("ALIAS.IN").c_str(), 0664));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const gid_t board = 65532;
    if (::setgroups(1, &board) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(platform::atomicReplace(dir.file("ALIAS.IN"), "new,b\r\n") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat st;
  ASSERT_EQ(0, ::stat(dir.file("ALIAS.IN").c_str(), &st));
  EXPECT_EQ("new,b\r\n", dir.read("ALIAS.IN"));
  EXPECT_EQ(65534u, st.st_uid);
  EXPECT_EQ(65532u, st.st_gid);
  EXPECT_EQ(0664u, st.st_mode & 07777);
}

TEST(AtomicReplace, AbandonedReplacementKeepsTheOldFile) {
  harness::TempDir dir;
  dir.write("ALIAS.OUT", "keep\r\n");
  {
    platform::AtomicFile f;
    ASSERT_TRUE(f.begin(dir.file("ALIAS.OUT"), dir.file("ALIAS.TMP")));
    f.write("partial");
  }
  EXPECT_EQ("keep\r\n", dir.read("ALIAS.OUT"));
  EXPECT_FALSE(dir.exists("ALIAS.TMP"));
}

TEST(AtomicReplace, FailureInAReadOnlyDirectoryChangesNothing) {
  harness::TempDir dir;
  dir.write("F", "keep");
  ::chmod(dir.path().c_str(), 0555);
  // Root ignores directory permissions: try it as an ordinary user then.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::string err;
    bool ok = platform::atomicReplace(dir.file("F"), "new", &err);
    ::_exit(ok ? 1 : err.empty() ? 2 : 0);
  }
  int status = -1;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "1: replaced anyway, 2: no reason given";
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ("keep", dir.read("F"));
  EXPECT_EQ(0u, std::distance(std::filesystem::directory_iterator(dir.path()),
                              std::filesystem::directory_iterator()) - 1);
}

TEST(AtomicReplace, DirectoryOf) {
  EXPECT_EQ(".", platform::directoryOf("ALIAS.IN"));
  EXPECT_EQ("/", platform::directoryOf("/ALIAS.IN"));
  EXPECT_EQ("/pcb/uucp", platform::directoryOf("/pcb/uucp/ALIAS.IN"));
}

}  // namespace

namespace {

TEST(AtomicReplace, AStalledWriterNeverTouchesTheWorkFileOfTheWriterAfterIt) {
  harness::TempDir dir;
  dir.write("ALIAS.IN", "old\r\n");
  platform::AtomicFile stalled, next;
  ASSERT_TRUE(stalled.begin(dir.file("ALIAS.IN"), dir.file("ALIAS.TMP")));
  stalled.write("stalled\r\n");
  // Another node took the lock over and starts its own rewrite meanwhile.
  ASSERT_TRUE(next.begin(dir.file("ALIAS.IN"), dir.file("ALIAS.TMP")));
  next.write("next\r\n");
  std::string err;
  EXPECT_FALSE(stalled.commit(&err));  // its work file is no longer its own
  EXPECT_FALSE(err.empty());
  EXPECT_EQ("old\r\n", dir.read("ALIAS.IN"));
  ASSERT_TRUE(next.commit());
  EXPECT_EQ("next\r\n", dir.read("ALIAS.IN"));
  EXPECT_FALSE(dir.exists("ALIAS.TMP"));
}

// The last question before the rename comes after the flush and the close:
// the work file is whole and has its mode then. A "no" leaves the target as
// it was and removes the work file.
TEST(AtomicReplace, TheCommitAsksRightBeforeTheRename) {
  for (bool allowed : {true, false}) {
    harness::TempDir dir;
    dir.write("ALIAS.IN", "old\r\n");
    ::chmod(dir.file("ALIAS.IN").c_str(), 0640);
    platform::AtomicFile f;
    ASSERT_TRUE(f.begin(dir.file("ALIAS.IN"), dir.file("ALIAS.IN.TMP.h.1")));
    f.write("new\r\n");
    int asked = 0;
    std::string seen;
    mode_t mode = 0;
    std::string err;
    const bool done = f.commit(&err, [&] {
      ++asked;
      seen = dir.read("ALIAS.IN.TMP.h.1");
      struct stat st;
      if (::stat(dir.file("ALIAS.IN.TMP.h.1").c_str(), &st) == 0) mode = st.st_mode & 07777;
      return allowed;
    });
    EXPECT_EQ(allowed, done) << err;
    EXPECT_EQ(1, asked);
    EXPECT_EQ("new\r\n", seen);
    EXPECT_EQ(0640u, mode);
    EXPECT_EQ(allowed ? "new\r\n" : "old\r\n", dir.read("ALIAS.IN"));
    EXPECT_FALSE(dir.exists("ALIAS.IN.TMP.h.1"));
    if (!allowed) {
      EXPECT_FALSE(err.empty());
    }
  }
}

}  // namespace
