// `cmake --install` into a temporary prefix: the programs, the manual pages,
// the sysop's manual, every board guide and the example configuration land
// under the usual prefixes, nothing else does, and what landed works.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/harness/process.h"
#include "tests/support/run.h"

namespace {

using harness::TempDir;
using support::Ran;
using support::run;

// One prefix for the whole suite: installing is the slow part.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir;
    installed_ = run({CMAKE_PROGRAM, "--install", BUILD_DIR, "--prefix", prefix_->path()});
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(0, installed_.status) << installed_.out << installed_.err; }
  static std::string at(const std::string& relative) { return prefix_->path() + "/" + relative; }

  static TempDir* prefix_;
  static Ran installed_;
};
TempDir* Installed::prefix_ = nullptr;
Ran Installed::installed_;

// The sysop's manual and every guide in docs/, by name: a guide added there
// without an install rule is missed here.
std::vector<std::string> guides() {
  std::vector<std::string> names{"SYSOP.DOC"};
  for (const auto& e : std::filesystem::directory_iterator(DOCS_DIR)) {
    if (e.path().extension() == ".md") names.push_back(e.path().filename().string());
  }
  return names;
}

struct Doc {
  std::string installed, source;  // under the prefix; under docs/
};

std::vector<Doc> documents() {
  const std::string man1 = std::string(INSTALL_MANDIR) + "/man1/";
  const std::string doc = std::string(INSTALL_DOCDIR) + "/";
  std::vector<Doc> docs{{man1 + "velmo.1", "velmo.1"},
                        {man1 + "velmoset.1", "velmoset.1"},
                        {doc + "examples/VELMO.CFG.example", "VELMO.CFG.example"}};
  for (const std::string& g : guides()) docs.push_back({doc + g, g});
  return docs;
}

TEST_F(Installed, DocumentsAreTheSources) {
  for (const Doc& d : documents()) {
    std::string source = harness::readFile(std::string(DOCS_DIR) + "/" + d.source);
    ASSERT_NE("<missing>", source) << d.source;
    EXPECT_EQ(source, harness::readFile(at(d.installed))) << d.installed;
  }
}

TEST_F(Installed, ExactlyTheProgramsAndDocuments) {
  std::set<std::string> wanted{std::string(INSTALL_BINDIR) + "/velmo", std::string(INSTALL_BINDIR) + "/velmoset"};
  for (const Doc& d : documents()) wanted.insert(d.installed);
  ASSERT_GE(wanted.size(), 2u + 3u + 9u) << "docs/ holds the sysop's manual and at least eight guides";
  std::set<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(prefix_->path())) {
    if (!e.is_directory()) found.insert(std::filesystem::relative(e.path(), prefix_->path()).string());
  }
  EXPECT_EQ(wanted, found);
}

TEST_F(Installed, ProgramsRun) {
  for (const char* name : {"velmo", "velmoset"}) {
    std::string path = at(std::string(INSTALL_BINDIR) + "/" + name);
    EXPECT_EQ(0, ::access(path.c_str(), X_OK)) << path;
  }
  // The door without arguments: its usage text, status 0.
  Ran door = run({at(std::string(INSTALL_BINDIR) + "/velmo")});
  EXPECT_EQ(0, door.status);
  EXPECT_NE(std::string::npos, door.out.find("You must specify a configuration file as the argument!")) << door.out;
}

TEST_F(Installed, VersionsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string wanted;  // the whole output, or its end for --help
    bool endsWith;
    const char* usage;   // what --help starts with
  };
  const std::string bin = at(std::string(INSTALL_BINDIR) + "/");
  const std::vector<Case> cases{
      {{bin + "velmo", "--version"}, "velmo (VELMORA) 2.00\n", false, ""},
      {{bin + "velmoset", "--version"}, "velmoset (VELMORA) 2.00\n", false, ""},
      {{bin + "velmo", "--help"}, "See velmo(1).\n", true, "\n\rYou must specify a configuration file as the argument!"},
      {{bin + "velmoset", "--help"}, "See velmoset(1).\n", true, "usage: velmoset [CONFIG]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // Without a terminal: a sysop's first try, or a package's check.
    support::Ran r = run(c.args, prefix_->path(), {}, 10000);
    EXPECT_EQ(0, r.status) << r.err;
    if (c.endsWith) {
      ASSERT_GE(r.out.size(), c.wanted.size()) << r.out;
      EXPECT_EQ(c.wanted, r.out.substr(r.out.size() - c.wanted.size())) << r.out;
      EXPECT_EQ(0u, r.out.find(c.usage)) << r.out;
    } else {
      EXPECT_EQ(c.wanted, r.out);
    }
  }
}

TEST_F(Installed, ExampleConfigurationPassesTheCheck) {
  // The example, with its board paths pointed at a board made here.
  TempDir board;
  for (const char* d : {"/node1", "/uucp", "/door"}) ::mkdir((board.path() + d).c_str(), 0755);
  harness::writeFile(board.path() + "/node1/DOOR.SYS", "COM1:\r\n38400\r\n");
  harness::writeFile(board.path() + "/uucp/ALIAS.IN", "");
  harness::writeFile(board.path() + "/uucp/ALIAS.OUT", "");
  std::string cfg = harness::readFile(at(std::string(INSTALL_DOCDIR) + "/examples/VELMO.CFG.example"));
  for (const char* dir : {"/bbs/node1/", "/bbs/uucp/"}) {
    std::size_t at = cfg.find(dir);
    ASSERT_NE(std::string::npos, at) << dir;
    cfg.replace(at, 4, board.path());
  }
  harness::writeFile(board.path() + "/door/velmo.cfg", cfg);
  Ran r = run({CHECK_PROGRAM, "--check", "velmo.cfg"}, board.path() + "/door");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("velmo.cfg: all well\n", r.out);
}

// velmoset offers VELMO.CFG when no name is given, and on Linux velmo.cfg is
// another file: every command line in the guides, the manual pages and the
// example must name the file the setup writes.
TEST(Guides, NameTheConfigurationFileTheSetupWrites) {
  std::vector<std::string> pages = {std::string(DOCS_DIR) + "/../README.md"};
  for (const auto& e : std::filesystem::directory_iterator(DOCS_DIR)) pages.push_back(e.path());
  for (const std::string& page : pages) {
    const std::string text = harness::readFile(page);
    for (const char* wrong : {"velmo velmo.cfg", "--check velmo.cfg", "--postfix velmo.cfg",
                              "velmoset velmo.cfg", "(velmo.cfg)"})
      EXPECT_EQ(std::string::npos, text.find(wrong)) << page << " names " << wrong;
  }
  EXPECT_NE(std::string::npos, harness::readFile(std::string(DOCS_DIR) + "/VELMO.CFG.example").find("UUPath"));
}

// What the guides say of the programs, held to what the programs do: the
// lock's name, the installed places, the commands and keywords each page
// must name, and sentences the programs have outgrown.
TEST(Guides, SayWhatTheProgramsDo) {
  struct Case {
    const char* page;  // under docs/, or "README.md"
    std::vector<std::string> has, hasNot;
  };
  const std::vector<Case> cases{
      {"velmo.1",
       {"VELMO.CFX", "/usr/share/doc/velmora", "/usr/local/share/doc/velmora", "BoardName", "SIGINT",
        "nothing usable"},
       {"velmo.cfX ).", "an incomplete configuration; an alias"}},
      {"velmoset.1", {".B velmoset \\-\\-postfix", ".BI \\-\\-postfix \" config\""}, {}},
      {"SYSOP.DOC",
       {"PostfixMaps", "PostmapCommand", "--list", "--remove", "--retire", "--postfix", "BoardName",
        "takes it over at once"},
       {"waits five seconds and", "also ends with 0"}},
      {"VELMO.CFG.example", {"PostfixMaps", "PostmapCommand", "BoardName"}, {}},
      {"boards.md",
       {"/usr/bin/velmo", "/usr/local/bin/velmo", "/usr/share/doc/velmora", "Pause After Execution",
        "PCBDRIVE= PCBDIR=/sbbs/node1/ velmoset --check VELMO.CFG", "`DOOR.SYS (52 lines)`", "dropFileType: DOOR`",
        "exec_mode", "%C", "%R", "BoardName"},
       {"GAP (extended)"}},
      {"postfix.md", {"/usr/bin/velmoset", "/usr/local/bin/velmoset", "Hand edits: the path unit",
                      "velmora-postfix@.path"},
       {"skipped silently"}},
      {"kit.md", {"end: normal end, errorlevel 0", "ESC[?7h"}, {"When the door ends by returning from its main program"}},
      {"configuration.md", {"`velmo` alone prints its usage"}, {"the kit reads `door.cfg`"}},
      {"setup.md", {"SIGHUP"}, {"or when the\nterminal went away"}},
      {"README.md", {"SIGTERM or SIGINT"}, {}},
  };
  for (const Case& c : cases) {
    const std::string page = std::string(c.page) == "README.md" ? std::string(DOCS_DIR) + "/../README.md"
                                                                  : std::string(DOCS_DIR) + "/" + c.page;
    const std::string text = harness::readFile(page);
    ASSERT_NE("<missing>", text) << page;
    for (const std::string& s : c.has) EXPECT_NE(std::string::npos, text.find(s)) << c.page << " lacks " << s;
    for (const std::string& s : c.hasNot) EXPECT_EQ(std::string::npos, text.find(s)) << c.page << " says " << s;
  }
}

TEST(ManualPages, FormatWithoutWarnings) {
  if (std::string(GROFF_PROGRAM).empty()) GTEST_SKIP() << "groff is not installed";
  for (const char* page : {"velmo.1", "velmoset.1"}) {
    Ran r = run({GROFF_PROGRAM, "-man", "-ww", "-z", std::string(DOCS_DIR) + "/" + page});
    EXPECT_EQ(0, r.status) << page;
    EXPECT_EQ("", r.err) << page;
  }
}

}  // namespace
