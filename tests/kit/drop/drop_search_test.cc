/*
 * Checks how findDropFile chooses a drop file: the places it searches, which file wins within one
 * place, and the notes it gives on files dated in the future, along with the layout table behind
 * the names. The tests fill temporary directories with small files whose contents seldom matter,
 * since name and modification time decide. The outcome also hangs on state of the whole process,
 * the environment and the current directory, so EnvVar and InDirectory change these for one scope
 * and put them back. Tests sharing a process therefore cannot run in parallel threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kit/drop/drop_file.h"
#include "kit/drop/drop_lines.h"
#include "platform/ascii.h"
#include "tests/harness/process.h"

namespace {

// Sets or unsets an environment variable for one test and puts it back.
class EnvVar {
 public:
  // A null value removes the variable for the test, which is not the same as setting it empty.
  EnvVar(const char* name, const char* value) : name_(name) {
    // Copied before setenv, which may change or free the text getenv points to.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Runs the test in `dir` and goes back to where it was.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    char* cwd = ::getcwd(nullptr, 0);
    old_ = cwd ? cwd : "/";
    std::free(cwd);
    // A constructor cannot return a failure, so the outcome is kept for ok(), which the tests
    // assert before they search.
    ok_ = ::chdir(dir.c_str()) == 0;
  }
  // The ! uses up chdir's result, since with GCC a cast to void alone does not quiet the warning
  // about an unused one.
  ~InDirectory() { (void)!::chdir(old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

// Writes a file with a modification time `age` seconds before a fixed moment.
void place(const harness::TempDir& dir, const std::string& name, int age) {
  dir.write(name, "x\n");
  // A fixed moment lets two files of the same age tie to the second, whichever was written first.
  // The time is set after the write, which would otherwise stamp the file anew.
  const time_t base = 1766000000;
  struct utimbuf t {base - age, base - age};
  ASSERT_EQ(::utime(dir.file(name).c_str(), &t), 0);
}

struct SearchCase {
  const char* label;
  std::vector<std::pair<std::string, int>> files;  // name, age in seconds
  int node;
  std::string expected;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.label; }

class DirectorySearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DirectorySearch, NewestWinsTiesByOrder) {
  const SearchCase& c = GetParam();
  // Removed because TASK would override the node set below.
  EnvVar task("TASK", nullptr);
  harness::TempDir dir;
  for (const auto& [name, age] : c.files) place(dir, name, age);
  kit::Config s;
  s.bbsDir = dir.path();
  s.nodeSet = true;
  s.node = c.node;
  std::string searched;
  EXPECT_EQ(kit::findDropFile(s, &searched), dir.file(c.expected));
}

// The node's own DORINFO file shuts out DORINFO1.DEF even when it is 60 seconds older;
// DORINFO1.DEF stands in only when the own one is missing, and DORINFO2.DEF does not count for
// node 3. In byte order capitals come before small letters, so DOOR.SYS precedes Door.Sys and
// door.sys.
INSTANTIATE_TEST_SUITE_P(
    Orders, DirectorySearch,
    ::testing::Values(
        SearchCase{"OnlyOne", {{"DOOR.SYS", 0}}, 1, "DOOR.SYS"},
        SearchCase{"NewerWins", {{"CHAIN.TXT", 10}, {"DOOR.SYS", 5}, {"CALLINFO.BBS", 20}}, 1, "DOOR.SYS"},
        SearchCase{"TieGoesToEarlierName",
                   {{"CALLINFO.BBS", 0}, {"DOOR.SYS", 0}, {"SFDOORS.DAT", 0}, {"CHAIN.TXT", 0}}, 1, "CHAIN.TXT"},
        SearchCase{"NodesOwnDorinfoFirst", {{"DORINFO1.DEF", 0}, {"DORINFO3.DEF", 0}}, 3, "DORINFO3.DEF"},
        SearchCase{"Dorinfo1SkippedWhenOwnFound", {{"DORINFO1.DEF", 0}, {"DORINFO3.DEF", 60}}, 3, "DORINFO3.DEF"},
        SearchCase{"Dorinfo1WhenOwnMissing", {{"DORINFO1.DEF", 0}, {"DORINFO2.DEF", 0}}, 3, "DORINFO1.DEF"},
        SearchCase{"NodeElevenIsB", {{"DORINFO1.DEF", 0}, {"DORINFOB.DEF", 0}}, 11, "DORINFOB.DEF"},
        SearchCase{"AnyLetterCase", {{"dorinfo1.def", 9}, {"Chain.Txt", 3}}, 1, "Chain.Txt"},
        SearchCase{"Door32AfterTheSixOnATie", {{"door32.sys", 0}, {"callinfo.bbs", 0}}, 1, "callinfo.bbs"},
        SearchCase{"NewerDoor32Wins", {{"door32.sys", 0}, {"DOOR.SYS", 3600}}, 1, "door32.sys"},
        SearchCase{"OtherFilesIgnored", {{"DOOR.BAK", 0}, {"CHAIN.TXT.OLD", 0}, {"SFDOORS.DAT", 50}}, 1, "SFDOORS.DAT"},
        // The same name in two cases: the directory's names are taken in
        // byte order, whatever order the file system lists them in.
        SearchCase{"CaseVariantsTieByByteOrder", {{"door.sys", 0}, {"Door.Sys", 0}, {"DOOR.SYS", 0}}, 1, "DOOR.SYS"}),
    [](const ::testing::TestParamInfo<SearchCase>& i) { return std::string(i.param.label); });

TEST(DropSearch, TaskTakesPrecedenceOverNode) {
  harness::TempDir dir;
  place(dir, "DORINFO4.DEF", 0);
  place(dir, "DORINFO7.DEF", 0);
  kit::Config s;
  s.bbsDir = dir.path();
  s.nodeSet = true;
  s.node = 4;
  {
    // Lives to the end of this block, which puts the old TASK back before the checks without it
    // begin.
    EnvVar task("TASK", "7");
    EXPECT_EQ(kit::dropNode(s), 7);
    EXPECT_EQ(kit::findDropFile(s, nullptr), dir.file("DORINFO7.DEF"));
  }
  EnvVar none("TASK", nullptr);
  EXPECT_EQ(kit::dropNode(s), 4);
  EXPECT_EQ(kit::findDropFile(s, nullptr), dir.file("DORINFO4.DEF"));
  EXPECT_EQ(kit::dropNode(kit::Config{}), 1);
}

// Every row of the layout table holds together: the search finds its file
// (named in lower case too), the file is read as that layout, and the format
// name the reading records leads back to the row.
TEST(DropLayouts, EachRowIsFoundReadAndNamed) {
  EnvVar task("TASK", nullptr);
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(kit::dropLayouts().empty());
  for (const kit::DropLayout& layout : kit::dropLayouts()) {
    SCOPED_TRACE(layout.formatName);
    for (const std::string& name :
         {kit::dropFileNameFor(layout, 3), platform::lowered(kit::dropFileNameFor(layout, 3))}) {
      // A new directory for each spelling, so only the file under test can be found in it.
      harness::TempDir dir;
      place(dir, name, 0);
      kit::Config s;
      s.bbsDir = dir.path();
      s.nodeSet = true;
      s.node = 3;
      EXPECT_EQ(kit::findDropFile(s, nullptr), dir.file(name)) << name;
      EXPECT_EQ(kit::dropLayoutOf(dir.file(name)), &layout) << name;
      kit::DropInfo d;
      // The file holds just an x, so the layout has to come from the name and not from the
      // content.
      ASSERT_TRUE(kit::readDropFile(dir.file(name), d)) << name;
      EXPECT_EQ(d.format, layout.formatName);
      EXPECT_EQ(kit::dropFormatNamed(d.format), layout.format);
      EXPECT_EQ(kit::dropFormatNamed(platform::lowered(d.format)), layout.format);
    }
  }
}

TEST(DropLayouts, FormatNames) {
  // These are format names, not file names: DORINFO is one, DORINFO1.DEF is not. Letter case is
  // ignored but a blank at the end is not, and CUSTOM, which the reading of a custom file records,
  // belongs to no layout.
  const std::vector<std::pair<std::string, kit::DropFormat>> table{
      {"DOOR.SYS", kit::DropFormat::DoorSys},       {"Door32.Sys", kit::DropFormat::Door32Sys},
      {"DORINFO", kit::DropFormat::Dorinfo},        {"chain.txt", kit::DropFormat::ChainTxt},
      {"SFDOORS.DAT", kit::DropFormat::SfdoorsDat}, {"CALLINFO.BBS", kit::DropFormat::CallinfoBbs},
      {"CUSTOM", kit::DropFormat::None},            {"DORINFO1.DEF", kit::DropFormat::None},
      {"DOOR32.SYS ", kit::DropFormat::None},       {"", kit::DropFormat::None}};
  for (const auto& [text, format] : table) EXPECT_EQ(kit::dropFormatNamed(text), format) << text;
}

TEST(DropSearch, DorinfoNames) {
  // One character holds the node: 1 to 9 as a digit, 10 to 35 as A to Z, so 35 is 25 letters past
  // A, which is Z. The values outside, 36 and -2, fall back to 1.
  const std::vector<std::pair<int, std::string>> table{
      {1, "DORINFO1.DEF"}, {9, "DORINFO9.DEF"}, {10, "DORINFOA.DEF"}, {35, "DORINFOZ.DEF"},
      {36, "DORINFO1.DEF"}, {-2, "DORINFO1.DEF"}};
  for (const auto& [node, name] : table) EXPECT_EQ(kit::dorinfoFileName(node), name) << node;
}

TEST(DropSearch, UnopenableCandidateDoesNotCount) {
  EnvVar task("TASK", nullptr);
  harness::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("DOOR.SYS").c_str(), 0755), 0);
  place(dir, "CALLINFO.BBS", 100);
  kit::Config s;
  // The slash at the end must not be doubled in the result.
  s.bbsDir = dir.path() + "/";
  EXPECT_EQ(kit::findDropFile(s, nullptr), dir.path() + "/CALLINFO.BBS");
}

// A drop file the door's user may not read does not count: the older one
// that it can read is taken. Run as an unprivileged user, since root reads
// everything.
TEST(DropSearch, UnreadableFileDoesNotCount) {
  EnvVar task("TASK", nullptr);
  harness::TempDir dir;
  place(dir, "DOOR.SYS", 0);
  place(dir, "CHAIN.TXT", 600);
  // Lets another user enter and list the directory, so that only the mode of DOOR.SYS stands in
  // the way.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.file("DOOR.SYS").c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.file("CHAIN.TXT").c_str(), 0644), 0);
  kit::Config s;
  s.bbsDir = dir.path();
  // Giving up root cannot be undone, so it happens in a child and the test process keeps its user.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, since after setuid the process may no longer change it. Exit code 2
    // means the switch failed and becomes a skip below. _exit ends the child without running
    // destructors, so it does not clean up the directory the parent still uses.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(kit::findDropFile(s, nullptr) == dir.file("CHAIN.TXT") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot change to an unprivileged user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DropSearch, LocationNamingTheDropFileItself) {
  EnvVar task("TASK", nullptr);
  harness::TempDir dir;
  place(dir, "door32.sys", 0);
  place(dir, "DORINFO7.DEF", 0);
  place(dir, "CHAIN.TXT", 0);
  place(dir, "DROP.DAT", 0);
  for (const char* name : {"door32.sys", "DORINFO7.DEF"}) {
    kit::Config s;
    // The location is the file itself, so the files of the same age beside it play no part.
    // DORINFO7.DEF is taken even though no node is set.
    s.bbsDir = dir.file(name);
    EXPECT_EQ(kit::findDropFile(s, nullptr), dir.file(name));
  }
  // Named in another letter case than the board wrote it.
  kit::Config upper;
  upper.bbsDir = dir.file("DOOR32.SYS");
  EXPECT_EQ(kit::findDropFile(upper, nullptr), dir.file("door32.sys"));
  // Any other file is no drop file: the location is then searched as a
  // directory (which it is not), then the current directory.
  harness::TempDir elsewhere;
  InDirectory in(elsewhere.path());
  ASSERT_TRUE(in.ok());
  kit::Config s;
  s.bbsDir = dir.file("DROP.DAT");
  std::string searched;
  EXPECT_EQ(kit::findDropFile(s, &searched), "");
  EXPECT_EQ(searched.find(dir.file("DROP.DAT")), 0u);
}

TEST(DropSearch, CurrentDirectoryThenEnvironmentInOrder) {
  EnvVar task("TASK", nullptr);
  harness::TempDir cwd, ra, quick, pcb, bbs;
  place(pcb, "DOOR.SYS", 0);
  place(bbs, "CHAIN.TXT", 0);
  EnvVar e1("RA", ra.path().c_str()), e2("QUICK", quick.path().c_str()), e3("PCB", pcb.path().c_str()),
      e4("BBS", bbs.path().c_str());
  // Declared after the temporary directories, so it is destroyed first and the process has left
  // cwd before that object goes.
  InDirectory in(cwd.path());
  ASSERT_TRUE(in.ok());
  kit::Config s;
  EXPECT_EQ(kit::findDropFile(s, nullptr), pcb.file("DOOR.SYS"));
  // From here on each file placed is older than the one found before it, 3600, 7200 and then 9000
  // seconds, and still wins: the first place holding a drop file settles the search, and age
  // counts only within one place.
  place(ra, "SFDOORS.DAT", 3600);
  EXPECT_EQ(kit::findDropFile(s, nullptr), ra.file("SFDOORS.DAT"));
  place(cwd, "door32.sys", 7200);
  EXPECT_EQ(kit::findDropFile(s, nullptr), cwd.path() + "/door32.sys");
  // The location comes before them all, when it holds a drop file.
  harness::TempDir location;
  s.bbsDir = location.path();
  EXPECT_EQ(kit::findDropFile(s, nullptr), cwd.path() + "/door32.sys");
  place(location, "CALLINFO.BBS", 9000);
  EXPECT_EQ(kit::findDropFile(s, nullptr), location.file("CALLINFO.BBS"));
}

TEST(DropSearch, NothingFoundListsEveryPlaceSearched) {
  EnvVar task("TASK", nullptr);
  harness::TempDir cwd, ra, bbs, location;
  // An empty PCB is passed over like the unset QUICK, so only RA and BBS appear in the expected
  // list.
  EnvVar e1("RA", ra.path().c_str()), e2("QUICK", nullptr), e3("PCB", ""), e4("BBS", bbs.path().c_str());
  InDirectory in(cwd.path());
  ASSERT_TRUE(in.ok());
  // Asks the system for the path, since it can differ from cwd.path() where a symbolic link lies
  // on the way.
  char* here = ::getcwd(nullptr, 0);
  std::string cwdPath = here;
  std::free(here);
  kit::Config s;
  s.bbsDir = location.path();
  std::string searched = "stale";
  EXPECT_EQ(kit::findDropFile(s, &searched), "");
  EXPECT_EQ(searched, location.path() + ", " + cwdPath + ", " + ra.path() + ", " + bbs.path());
}

TEST(DropSearch, CustomDropFileComesFirstOutsideLocalMode) {
  EnvVar task("TASK", nullptr);
  harness::TempDir dir;
  place(dir, "DOOR.SYS", 0);
  place(dir, "MY.DRP", 100);
  kit::Config s;
  s.bbsDir = dir.path();
  s.customFileName = dir.file("MY.DRP");
  EXPECT_EQ(kit::findDropFile(s, nullptr), dir.file("MY.DRP"));
  dir.write("MY.DRP", "Lee Park\n");
  dir.write("DOOR.SYS", "COM1:\n0\n8\n2\n0\nY\nY\nY\nY\nKim Lo\n");
  s.customFileLines = {"USERNAME"};
  kit::DropInfo d;
  // Takes the path a search returned: the custom file's own path is read by the configured words,
  // another path by its file name, as with DOOR.SYS below.
  ASSERT_TRUE(kit::readFoundDropFile(s, dir.file("MY.DRP"), d));
  EXPECT_EQ(d.userName, "Lee Park");
  EXPECT_EQ(d.format, "CUSTOM");
  ASSERT_TRUE(kit::readFoundDropFile(s, dir.file("DOOR.SYS"), d));
  EXPECT_EQ(d.userName, "Kim Lo");
  s.localMode = true;
  EXPECT_EQ(kit::findDropFile(s, nullptr), dir.file("DOOR.SYS"));
  s.localMode = false;
  // A custom file that is not there lets the search go on to the location.
  s.customFileName = dir.file("GONE.DRP");
  std::string searched;
  EXPECT_EQ(kit::findDropFile(s, &searched), dir.file("DOOR.SYS"));
}

}  // namespace

namespace {

// Writes a file dated `ahead` seconds after the clock now (negative: before).
void placeFromNow(const harness::TempDir& dir, const std::string& name, time_t ahead) {
  dir.write(name, "x\n");
  // Dated from the clock, unlike place, because a future date only has meaning against the
  // present.
  const time_t when = ::time(nullptr) + ahead;
  struct utimbuf t {when, when};
  ASSERT_EQ(::utime(dir.file(name).c_str(), &t), 0);
}

constexpr time_t k2100 = 4102444800;  // 2100-01-01, as a planted file would be dated

struct FutureCase {
  const char* label;
  std::vector<std::pair<std::string, time_t>> files;  // name, seconds from now
  bool namedLocation;                                 // BBSDir names the expected file itself
  std::string expected;
  std::vector<std::string> notes;  // "@" stands for the directory
};

TEST(DropSearch, AFileFromTheFutureLosesAndIsNoted) {
  const FutureCase cases[] = {
      {"a DOOR32.SYS dated 2100 loses to a fresh DOOR.SYS",
       {{"DOOR32.SYS", k2100 - ::time(nullptr)}, {"DOOR.SYS", -5}}, false, "DOOR.SYS",
       {"drop file @/DOOR32.SYS is dated in the future; not taken"}},
      {"alone it is still taken", {{"DOOR32.SYS", k2100 - ::time(nullptr)}}, false, "DOOR32.SYS",
       {"drop file @/DOOR32.SYS is dated in the future; taken: no other"}},
      // An older file from an earlier call still beats the planted one.
      {"it loses to an old file too", {{"door32.sys", 3600}, {"CHAIN.TXT", -86400}}, false, "CHAIN.TXT",
       {"drop file @/door32.sys is dated in the future; not taken"}},
      {"of two from the future the newer is taken",
       {{"DOOR.SYS", 7200}, {"CALLINFO.BBS", 3600}}, false, "DOOR.SYS",
       {"drop file @/DOOR.SYS is dated in the future; taken: no other",
        "drop file @/CALLINFO.BBS is dated in the future; not taken"}},
      // A clock a little behind the board's is no future.
      {"within the minute is the newest", {{"DOOR32.SYS", 20}, {"DOOR.SYS", -5}}, false, "DOOR32.SYS", {}},
      {"the location names it", {{"DOOR32.SYS", 3600}, {"DOOR.SYS", -5}}, true, "DOOR32.SYS",
       {"drop file @/DOOR32.SYS is dated in the future; taken: no other"}},
  };
  for (const FutureCase& c : cases) {
    SCOPED_TRACE(c.label);
    EnvVar task("TASK", nullptr);
    harness::TempDir dir;
    for (const auto& [name, ahead] : c.files) placeFromNow(dir, name, ahead);
    kit::Config s;
    s.bbsDir = c.namedLocation ? dir.file(c.expected) : dir.path();
    // This entry must be gone afterwards, as the whole list is compared, in order.
    std::vector<std::string> notes{"left from before"};
    EXPECT_EQ(kit::findDropFile(s, nullptr, &notes), dir.file(c.expected));
    std::vector<std::string> expected;
    // Each note is taken by value because its @ is replaced by the path. A note without an @ would
    // make replace throw out_of_range.
    for (std::string note : c.notes) expected.push_back(note.replace(note.find('@'), 1, dir.path()));
    EXPECT_EQ(expected, notes);
  }
}

}  // namespace
