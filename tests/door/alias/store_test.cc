// The alias files under several processes at once, under SIGKILL in the
// middle of a rewrite, and with files far larger than any buffer.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/harness/process.h"
#include "tests/support/text.h"

extern char** environ;

namespace {

// A child running alias_tool; its output goes nowhere.
struct Child {
  pid_t pid = -1;
  bool start(const std::vector<std::string>& args) {
    std::vector<std::string> all = {ALIAS_TOOL_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0;
  }
  // Exit status, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

int runTool(const std::vector<std::string>& args) {
  Child c;
  if (!c.start(args)) return -1;
  return c.wait();
}

// Runs the tool and reads back the peak memory it reports, in KiB.
int runMeasured(harness::TempDir& dir, std::vector<std::string> args, long& peakKb) {
  args.insert(args.end(), {"--hwm", dir.file("HWM")});
  int rc = runTool(args);
  peakKb = std::atol(dir.read("HWM").c_str());
  return rc;
}

using support::countOf;
// The work files of alias changes in the directory: every node's own
// "<file>.TMP.<host>.<pid>", and the shared ALIAS.TMP of older versions.
std::vector<std::string> workFiles(const harness::TempDir& dir) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.path().c_str());
  if (!d) return {"<cannot list>"};
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "ALIAS.TMP" || name.find(".TMP.") != std::string::npos) found.push_back(name);
  }
  ::closedir(d);
  return found;
}


// Several nodes released at the same moment claim one name: exactly one is
// given it, and the file holds it once, after every line it held before.
TEST(AliasStore, OneNameClaimedAtOnceByManyGoesToExactlyOne) {
  constexpr int kNodes = 4;
  for (const char* kind : {"in", "out"}) {
    SCOPED_TRACE(kind);
    harness::TempDir dir;
    const std::string before = "keep,me\r\nother,line\r\n";
    dir.write("ALIAS.F", before);
    // The other alias file, which every claim reads as well.
    dir.write(std::string(kind) == "in" ? "ALIAS.OUT" : "ALIAS.IN", "");
    std::vector<Child> nodes(kNodes);
    for (int i = 0; i < kNodes; ++i)
      ASSERT_TRUE(nodes[i].start({"add", kind, dir.file("ALIAS.F"), "user" + std::to_string(i),
                                  "shared", "--start", dir.file("GO")}));
    dir.write("GO", "");
    int winners = 0, refused = 0, winner = -1;
    for (int i = 0; i < kNodes; ++i) {
      int rc = nodes[i].wait();
      if (rc == 0) ++winners, winner = i;
      if (rc == 2) ++refused;
    }
    EXPECT_EQ(1, winners);
    EXPECT_EQ(kNodes - 1, refused);
    ASSERT_GE(winner, 0);
    const std::string user = "user" + std::to_string(winner);
    const std::string line = std::string(kind) == "in" ? "shared," + user : user + ",shared";
    EXPECT_EQ(before + line + "\r\n", dir.read("ALIAS.F"));
    for (const char* left : {"ALIAS.X", "ALIAS.IX", "ALIAS.OUX", "ALIAS.TMP", "ALIAS.TMX"})
      EXPECT_FALSE(dir.exists(left)) << left;
    EXPECT_EQ(std::vector<std::string>{}, workFiles(dir));
  }
}

// Different names claimed at once by many: every one of them lands, once.
TEST(AliasStore, ManyNamesClaimedAtOnceAllLand) {
  constexpr int kNodes = 4;
  harness::TempDir dir;
  dir.write("ALIAS.IN", "");
  dir.write("ALIAS.OUT", "");
  std::vector<Child> nodes(kNodes);
  for (int i = 0; i < kNodes; ++i)
    ASSERT_TRUE(nodes[i].start({"add", "in", dir.file("ALIAS.IN"), "user" + std::to_string(i),
                                "name" + std::to_string(i), "--start", dir.file("GO")}));
  dir.write("GO", "");
  for (Child& n : nodes) EXPECT_EQ(0, n.wait());
  const std::string after = dir.read("ALIAS.IN");
  for (int i = 0; i < kNodes; ++i)
    EXPECT_EQ(1, countOf(after, "name" + std::to_string(i) + ",user" + std::to_string(i) + "\r\n"));
  EXPECT_EQ(static_cast<std::size_t>(kNodes * 13), after.size());
}

// A big ALIAS.OUT with the caller's line first, other callers' lines after.
std::string bigOutFile(int lines) {
  std::string s = "pat.elmore,old\r\n";
  s.reserve(static_cast<std::size_t>(lines) * 24);
  for (int i = 0; i < lines; ++i) s += "caller" + std::to_string(i) + ",alias" + std::to_string(i) + "\r\n";
  return s;
}

void sleepMs(double ms) {
  struct timespec ts {static_cast<time_t>(ms / 1000), static_cast<long>((ms - 1000 * static_cast<long>(ms / 1000)) * 1e6)};
  ::nanosleep(&ts, nullptr);
}

// SIGKILL at many moments of a replacement: the gateway finds the old file or
// the new one, byte for byte, never a mixture, and a work file left behind by
// a killed node does not disturb the next change, which sweeps it away.
TEST(AliasStore, KilledAtAnyMomentTheFileIsOldOrNew) {
  harness::TempDir dir;
  const std::string file = dir.file("ALIAS.OUT");
  const std::string before = bigOutFile(150000);
  const std::vector<std::string> args = {"replace", "out", file, "pat.elmore", "new", "old"};
  dir.write("ALIAS.OUT", before);
  dir.write("ALIAS.IN", "");
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(0, runTool(args));
  const double fullMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const std::string after = dir.read("ALIAS.OUT");
  ASSERT_EQ(before.substr(16) + "pat.elmore,new\r\n", after);

  constexpr int kRuns = 40;
  int sawOld = 0, sawNew = 0, leftBehind = 0;
  for (int i = 0; i < kRuns; ++i) {
    harness::writeFile(file, before);
    // The locks of the killed node are removed as a sysop would; its work
    // file stays, for the next node to sweep.
    ::unlink(dir.file("ALIAS.IX").c_str());
    ::unlink(dir.file("ALIAS.OUX").c_str());
    const std::size_t left = workFiles(dir).size();
    EXPECT_LE(left, 1u) << "run " << i << ": the work files of killed nodes pile up";
    leftBehind += left == 1;
    Child c;
    ASSERT_TRUE(c.start(args));
    sleepMs(fullMs * 2.0 * i / kRuns);  // from before the start to well after the end
    ::kill(c.pid, SIGKILL);
    c.wait();
    const std::string now = dir.read("ALIAS.OUT");
    if (now == before) ++sawOld;
    else if (now == after) ++sawNew;
    else ADD_FAILURE() << "run " << i << ": neither old nor new (" << now.size() << " bytes)";
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
  EXPECT_GT(leftBehind, 0) << "no node was ever killed in the middle of its work file";
  harness::writeFile(file, before);
  ::unlink(dir.file("ALIAS.IX").c_str());
  ::unlink(dir.file("ALIAS.OUX").c_str());
  EXPECT_EQ(0, runTool(args));
  EXPECT_EQ(after, dir.read("ALIAS.OUT"));
  EXPECT_EQ(std::vector<std::string>{}, workFiles(dir));
}

// Another node waits out our lock while we rewrite a big file, takes it over
// and changes the file itself. Our rewrite, based on the old content, must
// not replace theirs: it is abandoned and done again on the fresh file.
TEST(AliasStore, ChangeOfANodeThatLostItsLockIsDoneAgainOnTheFreshFile) {
  harness::TempDir dir;
  const std::string file = dir.file("ALIAS.OUT");
  const std::string lock = dir.file("ALIAS.OUX");
  const std::string before = bigOutFile(1000000);
  const std::vector<std::string> args = {"replace", "out", file, "pat.elmore", "new", "old"};
  dir.write("ALIAS.OUT", before);
  dir.write("ALIAS.IN", "");
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(0, runTool(args));
  const double fullMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

  harness::writeFile(file, before);
  Child c;
  ASSERT_TRUE(c.start(args));
  // Wait until the node holds its lock, then take it over as a node does
  // after its waits: a fresh lock file renamed over the old one.
  while (::access(lock.c_str(), F_OK) != 0) sleepMs(1);
  sleepMs(fullMs / 4);
  harness::writeFile(lock + ".new", "");
  ASSERT_EQ(0, ::rename((lock + ".new").c_str(), lock.c_str()));
  const std::string theirs = "jo.other,theirs\r\npat.elmore,old\r\n";
  harness::writeFile(file + ".theirs", theirs);
  ASSERT_EQ(0, ::rename((file + ".theirs").c_str(), file.c_str()));
  const bool stillWorking = ::waitpid(c.pid, nullptr, WNOHANG) == 0;
  ASSERT_EQ(0, ::unlink(lock.c_str()));
  EXPECT_EQ(0, c.wait());
  if (!stillWorking) GTEST_SKIP() << "the change ended before the lock was taken over";
  EXPECT_EQ("jo.other,theirs\r\npat.elmore,new\r\n", dir.read("ALIAS.OUT"));
  EXPECT_FALSE(dir.exists("ALIAS.OUX"));
  EXPECT_EQ(std::vector<std::string>{}, workFiles(dir));
}

// A million lines are streamed, not loaded: the peak memory of a change on
// such a file stays far below the file's size.
TEST(AliasStore, MillionLineFileIsChangedInBoundedMemory) {
  harness::TempDir dir;
  dir.write("SMALL.OUT", "pat.elmore,old\r\n");
  dir.write("ALIAS.IN", "");
  long smallKb = 0, bigKb = 0;
  ASSERT_EQ(0, runMeasured(dir, {"replace", "out", dir.file("SMALL.OUT"), "pat.elmore", "new", "old"}, smallKb));
  ASSERT_GT(smallKb, 0);
  const std::string big = bigOutFile(1000000);
  ASSERT_GT(big.size(), 24u << 20);
  dir.write("ALIAS.OUT", big);
  ASSERT_EQ(0, runMeasured(dir, {"replace", "out", dir.file("ALIAS.OUT"), "pat.elmore", "new", "old"}, bigKb));
  EXPECT_LT(bigKb - smallKb, 8 * 1024) << "peak " << bigKb << " KiB against " << smallKb << " KiB";
  const std::string after = dir.read("ALIAS.OUT");
  EXPECT_EQ(big.size(), after.size());
  EXPECT_EQ("caller0,alias0\r\n", after.substr(0, 16));
  EXPECT_EQ("caller999999,alias999999\r\npat.elmore,new\r\n", after.substr(after.size() - 42));
  // The claim's check reads the whole file as well.
  EXPECT_EQ(2, runMeasured(dir, {"add", "out", dir.file("ALIAS.OUT"), "pat.elmore", "alias999999"}, bigKb));
  EXPECT_LT(bigKb - smallKb, 8 * 1024);
}

}  // namespace
