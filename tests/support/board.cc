/*
 * Lays out a temporary board, writes its configuration and drop files, and lists what a run left
 * in it. Paths come from doorDir, aliasDir and nodeDir, which all give the root on a flat board,
 * so the code built on them serves both layouts. The constructor makes the directories of a split
 * board, and later writes rely on them. configure() also stores the kind of line, which a caller
 * reads when starting the door, so it has to come first.
 */
#include "tests/support/board.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/text.h"

namespace support {

// TempDir follows TMPDIR; a directory elsewhere sets it for the moment.
std::unique_ptr<harness::TempDir> tempDirIn(const std::string& parent) {
  if (parent.empty()) return std::make_unique<harness::TempDir>();
  const char* old = ::getenv("TMPDIR");
  // The value is copied because the setenv below may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", parent.c_str(), 1);
  // The directory has to be made while TMPDIR is changed. The environment belongs to the whole
  // process, so no other thread should use it meanwhile.
  auto dir = std::make_unique<harness::TempDir>();
  if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  return dir;
}

std::string tmpfsDir() { return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : ""; }

Board::Board(const BoardOptions& options)
    : dir_(tempDirIn(options.parent)), layout_(options.layout), nodes_(options.nodes) {
  // A flat board is finished here: its root exists already, and it starts without alias files,
  // unlike a split one.
  if (layout_ == Layout::Flat) return;
  for (const std::string& d : {doorDir(), aliasDir()}) ::mkdir(d.c_str(), 0755);
  for (int n = 1; n <= nodes_; ++n) ::mkdir(nodeDir(n).c_str(), 0755);
  harness::writeFile(aliasIn(), "");
  harness::writeFile(aliasOut(), "");
}

std::string Board::doorDir() const { return layout_ == Layout::Flat ? root() : root() + "/door"; }
std::string Board::aliasDir() const { return layout_ == Layout::Flat ? root() : root() + "/uucp"; }
std::string Board::nodeDir(int node) const {
  return layout_ == Layout::Flat ? root() : root() + "/node" + std::to_string(node);
}

void Board::configure(Line line, const std::vector<std::string>& lines, const std::string& caller) {
  line_ = line;
  std::vector<std::string> all = {"SysOpName           Sam Sysop"};
  if (line != Line::Local) {
    all.push_back("BBSDir              " + nodeDir(1) + "/");
    all.push_back("Transport           stdio");
    // Only name and graphics are given, so the drop file keeps the default node number 3 although
    // it lies in the directory of node 1.
    writeDoorSys(1, {caller, line == Line::StdioPlain ? "NG" : "GR"});
  }
  // The test's own lines come last, after the fixed ones.
  all.insert(all.end(), lines.begin(), lines.end());
  writeLines(configFile(), all);
}

std::vector<std::string> Board::aliasConfig(int maxIn, const std::vector<std::string>& extra) const {
  std::vector<std::string> lines = {std::string("Domain              ") + kDomain,
                                    "UUPath              " + aliasDir() + "/",
                                    "MaxInAliases        " + std::to_string(maxIn)};
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}

// Only returns the lines; the test writes them where it wants with writeLines. The domain here is
// not kDomain.
std::vector<std::string> Board::nodeConfig(int node, int maxIn, const std::string& systemName) const {
  return {"BBSDir              " + nodeDir(node) + "/",
          "SystemName          " + systemName,
          "SysOpName           Sam Sysop",
          "Domain              yourbbs.com",
          "MaxInAliases        " + std::to_string(maxIn),
          "UUPath              " + aliasDir() + "/"};
}

void Board::writeLines(const std::string& path, const std::vector<std::string>& lines) {
  harness::writeFile(path, crlf(lines));
}

void Board::writeDoorSys(int node, const DoorSysCaller& caller) const {
  harness::writeFile(nodeDir(node) + "/DOOR.SYS", doorSys(caller));
}

void Board::writeDoor32Sys(int node, int commType, int handle) const {
  harness::writeFile(nodeDir(node) + "/DOOR32.SYS", door32Sys(commType, handle));
}

std::vector<std::string> Board::leftovers(const std::vector<std::string>& alsoKept) const {
  std::vector<std::string> dirs = {doorDir(), aliasDir()};
  for (int n = 1; n <= nodes_; ++n) dirs.push_back(nodeDir(n));
  // unique() drops only neighbouring duplicates, hence the sort. On a flat board with one node the
  // same directory is in the list three times, and each leftover would be reported as often.
  std::sort(dirs.begin(), dirs.end());
  dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
  std::vector<std::string> found;
  for (const std::string& d : dirs)
    for (std::string& left : support::leftovers(d, alsoKept)) found.push_back(std::move(left));
  return found;
}

std::vector<std::string> leftovers(const std::string& dir, const std::vector<std::string>& alsoKept) {
  static const char* const kBoardFiles[] = {"DOOR.CFG", "velmo.cfg", "DOOR.SYS", "DOOR32.SYS",
                                            "ALIAS.IN", "ALIAS.OUT", "TRASH.CAN"};
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be listed yields an entry, so a check for an empty result fails
  // instead of passing unnoticed.
  if (!d) return {"<cannot list " + dir + ">"};
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool kept = std::find(alsoKept.begin(), alsoKept.end(), name) != alsoKept.end();
    // Names must match exactly, case included. Subdirectories are reported like files.
    for (const char* own : kBoardFiles) kept = kept || name == own;
    if (!kept) found.push_back(dir + "/" + name);
  }
  ::closedir(d);
  // readdir promises no order; sorting lets tests compare whole lists.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace support
