/*
 * Checks the path helpers as plain string work, then opens real files, folders, links and a FIFO
 * in a temporary directory to see which of them are accepted. The line reader is held to the same
 * refusals. One test changes the current directory, which the whole process shares, and puts it
 * back at its end.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_text.h"
#include "platform/exclusive_create.h"
#include "platform/regular_file.h"
#include "tests/harness/process.h"

namespace {

using platform::Status;

TEST(Paths, JoinBaseNameAndDirectory) {
  struct Case {
    std::string dir, name, joined;
  } joins[] = {
      {"/bbs", "ALIAS.IN", "/bbs/ALIAS.IN"}, {"/bbs/", "ALIAS.IN", "/bbs/ALIAS.IN"},
      {"", "ALIAS.IN", "ALIAS.IN"},          {"/", "x", "/x"},
      {"rel", "x", "rel/x"},                 {"a//", "x", "a//x"},
  };
  // A slash is added only when the directory is not empty and does not already end in one. An
  // empty directory must give the bare name, since "/ALIAS.IN" would point at the root.
  for (const auto& c : joins) EXPECT_EQ(c.joined, platform::joinPath(c.dir, c.name)) << c.dir;

  struct Split {
    std::string path, base, dir;
  } splits[] = {
      {"/bbs/node1/DOOR.SYS", "DOOR.SYS", "/bbs/node1"},
      {"DOOR.SYS", "DOOR.SYS", "."},
      {"/DOOR.SYS", "DOOR.SYS", "/"},
      {"/bbs/node1/", "", "/bbs/node1"},
      {"", "", "."},
      {"a/b", "b", "a"},
      {"Mixed/Case.Sys", "Case.Sys", "Mixed"},
  };
  // The split is at the last slash, so a path ending in one has an empty base name. Without a
  // slash the directory is ".", and for a file in the root it stays "/".
  for (const auto& c : splits) {
    EXPECT_EQ(c.base, platform::baseName(c.path)) << c.path;
    EXPECT_EQ(c.dir, platform::directoryOf(c.path)) << c.path;
  }
}

TEST(Paths, AbsolutePathStartsFromTheCurrentDirectory) {
  harness::TempDir dir;
  char* was = ::getcwd(nullptr, 0);
  ASSERT_NE(nullptr, was);
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  // Asked of the system again instead of using dir.path(), because getcwd gives the path with
  // symbolic links resolved and the two may differ.
  char* here = ::getcwd(nullptr, 0);
  std::string cwd = here;
  std::free(here);
  struct Case {
    std::string path, absolute;
  } cases[] = {
      {"velmo.log", cwd + "/velmo.log"}, {"logs/velmo.log", cwd + "/logs/velmo.log"},
      {"/var/velmo.log", "/var/velmo.log"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.absolute, platform::absolutePath(c.path)) << c.path;
  // Must come before the free below, which releases the saved name.
  EXPECT_EQ(0, ::chdir(was));
  std::free(was);
}

// Only a regular file opens: nothing else is waited on or read.
TEST(RegularFile, OpensOnlyARegularFile) {
  harness::TempDir dir;
  dir.write("plain", "text\r\n");
  ASSERT_EQ(0, ::mkdir(dir.file("folder").c_str(), 0755));
  ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0644));
  // The target is relative to the link's own directory, so it finds the file written above.
  ASSERT_EQ(0, ::symlink("plain", dir.file("link").c_str()));
  ASSERT_EQ(0, ::symlink("missing", dir.file("dangling").c_str()));
  struct Case {
    std::string path;
    bool followLinks;
    Status status;
  } cases[] = {
      {dir.file("plain"), true, Status::Ok},
      {dir.file("plain"), false, Status::Ok},
      {dir.file("link"), true, Status::Ok},
      {dir.file("link"), false, Status::Error},  // a link, where links are refused
      {dir.file("dangling"), true, Status::NotFound},
      {dir.file("missing"), true, Status::NotFound},
      {dir.file("plain/under"), true, Status::NotFound},
      {dir.file("folder"), true, Status::Error},
      {dir.file("fifo"), true, Status::Error},  // refused at once, with no writer there
      {"/dev/null", true, Status::Error},
  };
  for (const auto& c : cases) {
    // New for each row, so valid() tells only of this row's open.
    platform::UniqueFd fd;
    struct stat st {};
    platform::RegularOpen how;
    how.followLinks = c.followLinks;
    EXPECT_EQ(c.status, platform::openRegularFile(c.path, fd, &st, how)) << c.path;
    EXPECT_EQ(c.status == Status::Ok, fd.valid()) << c.path;
    if (c.status != Status::Ok) continue;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.path;
    // "text\r\n" is 6 bytes. Through the link this also shows that the target was measured, as the
    // link itself would have size 5.
    EXPECT_EQ(6, st.st_size) << c.path;
    // The caller must get a descriptor with blocking reads, however the open avoided waiting on a
    // FIFO.
    EXPECT_EQ(0, ::fcntl(fd.get(), F_GETFL) & O_NONBLOCK) << c.path;
    // Close-on-exec is a descriptor flag, hence F_GETFD here and F_GETFL above.
    EXPECT_NE(0, ::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC) << c.path;
  }
}

// The line reader built on it refuses the same things.
TEST(RegularFile, LineReaderRefusesAFifo) {
  harness::TempDir dir;
  ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0644));
  platform::DosLineReader reader;
  EXPECT_EQ(Status::Error, reader.open(dir.file("fifo")));
  // The same reader is used again, so a refused open must not spoil the next one.
  EXPECT_EQ(Status::NotFound, reader.open(dir.file("missing")));
}

}  // namespace
