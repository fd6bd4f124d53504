#include "platform/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/harness/process.h"

namespace {

using Names = std::vector<std::string>;

TEST(Directory, NamesWithAPrefixInByteOrder) {
  harness::TempDir dir;
  // Made out of order, in both cases, with a directory among the files.
  for (const char* name : {"ALIAS.IN.b", "ALIAS.IN", "alias.in.c", "ALIAS.IN.", "ALIAS.IN.1.tmp", "OTHER", "ALIAS.IN.a"})
    dir.write(name, "x");
  ASSERT_EQ(0, ::mkdir(dir.file("ALIAS.IN.d").c_str(), 0755));
  const struct {
    const char* prefix;
    Names expected;
  } cases[] = {
      {"", {"ALIAS.IN", "ALIAS.IN.", "ALIAS.IN.1.tmp", "ALIAS.IN.a", "ALIAS.IN.b", "ALIAS.IN.d", "OTHER", "alias.in.c"}},
      // Only names longer than the prefix: the file itself is not its own work file.
      {"ALIAS.IN.", {"ALIAS.IN.1.tmp", "ALIAS.IN.a", "ALIAS.IN.b", "ALIAS.IN.d"}},
      {"ALIAS.IN", {"ALIAS.IN.", "ALIAS.IN.1.tmp", "ALIAS.IN.a", "ALIAS.IN.b", "ALIAS.IN.d"}},
      // "." and ".." are never entries, even where the prefix would take them.
      {".", {}},
      {"NONE", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::directoryNames(dir.path(), c.prefix), c.expected) << c.prefix;
}

TEST(Directory, MissingOrNotADirectoryHasNoNames) {
  harness::TempDir dir;
  dir.write("FILE", "x");
  EXPECT_EQ(platform::directoryNames(dir.file("MISSING")), Names{});
  EXPECT_EQ(platform::directoryNames(dir.file("FILE")), Names{});
}

TEST(Directory, AnEmptyNameIsTheCurrentDirectory) {
  harness::TempDir dir;
  dir.write("DOOR.SYS", "x");
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_NE(cwd, nullptr);
  const std::string back(cwd);
  std::free(cwd);
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  const Names names = platform::directoryNames("");
  ASSERT_EQ(0, ::chdir(back.c_str()));
  EXPECT_EQ(names, Names{"DOOR.SYS"});
}

}  // namespace
