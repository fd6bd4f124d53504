/*
 * Asks nameInTrashCan about names against real files in a temporary directory. Each test writes
 * the list it needs, or leaves it out, and checks the yes or no for single names. Two of the tests
 * also check that no TRASH.CAX is left in the directory once the lookups are over.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "door/alias/trash_can.h"
#include "tests/harness/process.h"

using namespace velmo;

namespace {

// The plain wait of a program without a caller.
const platform::LockWait sleep = [](int ms) { platform::sleepMs(ms); };

TEST(TrashCan, LinesMatchWithoutRegardToCase) {
  harness::TempDir dir;
  // A capitalised line, LF and CR LF ends, and a last line without a break.
  dir.write("TRASH.CAN", "Root\r\npostmaster\nabuse\r\n\r\nEvil");
  const std::string can = dir.file("TRASH.CAN");
  struct Case {
    const char* name;
    bool retired;
  } cases[] = {
      {"root", true}, {"postmaster", true}, {"abuse", true}, {"evil", true},
      {"roo", false}, {"rootx", false},     {"evi", false},  {"bob", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.retired, nameInTrashCan(can, c.name, sleep)) << c.name;
  EXPECT_FALSE(dir.exists("TRASH.CAX"));
}

TEST(TrashCan, TextAfterCtrlZIsNotRead) {
  harness::TempDir dir;
  // The literal is split because a hex escape takes every hex digit after it and would swallow the
  // "af" of "after".
  dir.write("TRASH.CAN", "root\r\n\x1a" "after\r\n");
  EXPECT_TRUE(nameInTrashCan(dir.file("TRASH.CAN"), "root", sleep));
  EXPECT_FALSE(nameInTrashCan(dir.file("TRASH.CAN"), "after", sleep));
}

TEST(TrashCan, MissingOrUnreadableFileRetiresNothing) {
  harness::TempDir dir;
  EXPECT_FALSE(nameInTrashCan(dir.file("TRASH.CAN"), "root", sleep));
  // A directory under the file's name exists but cannot be read as a list.
  ASSERT_EQ(0, ::mkdir(dir.file("DIR.CAN").c_str(), 0755));
  EXPECT_FALSE(nameInTrashCan(dir.file("DIR.CAN"), "root", sleep));
  EXPECT_FALSE(dir.exists("TRASH.CAX"));
}

}  // namespace
