#include "kit/drop/drop_file.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "kit/drop/drop_lines.h"
#include "platform/ascii.h"
#include "platform/directory.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace kit {
namespace {

using platform::baseName;
using platform::joinPath;

// A file counts only when it is a file and can be opened for reading.
bool openableFile(const std::string& path, struct stat* st) {
  platform::UniqueFd fd;
  return platform::openRegularFile(path, fd, st) == platform::Status::Ok;
}

// A drop file dated this far ahead of the clock was not written by the board
// for this call (a clock set wrong, or a file planted to win the search).
constexpr time_t kFutureSlackSeconds = 60;

bool fromTheFuture(const struct stat& st) { return st.st_mtim.tv_sec > ::time(nullptr) + kFutureSlackSeconds; }

// Newest first, but a file from the future loses to every other.
bool newer(const struct stat& a, const struct stat& b) {
  const bool aFuture = fromTheFuture(a), bFuture = fromTheFuture(b);
  if (aFuture != bFuture) return bFuture;
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

struct Found {
  std::string path;
  struct stat st {};
};

// One search among files: the best so far, and every candidate dated in the
// future, to be noted once the search has picked.
struct Search {
  Found best;
  std::vector<std::string> future;
};

// The newest openable file in `entries` named `wanted` in any case; the best
// is replaced only by a strictly newer one, so earlier names win ties.
bool offer(const std::string& dir, const std::vector<std::string>& entries, const std::string& wanted, Search& search) {
  bool any = false;
  for (const std::string& entry : entries) {
    if (!platform::equalsIgnoringCase(entry, wanted)) continue;
    Found f{joinPath(dir, entry), {}};
    if (!openableFile(f.path, &f.st)) continue;
    any = true;
    if (fromTheFuture(f.st)) search.future.push_back(f.path);
    if (search.best.path.empty() || newer(f.st, search.best.st)) search.best = f;
  }
  return any;
}

void noteFuture(std::vector<std::string>* notes, const std::string& path, bool taken) {
  if (notes)
    notes->push_back("drop file " + path + " is dated in the future; " + (taken ? "taken: no other" : "not taken"));
}

// The search's pick, after a note for each candidate from the future.
std::string picked(const Search& search, std::vector<std::string>* notes) {
  for (const std::string& path : search.future) noteFuture(notes, path, path == search.best.path);
  return search.best.path;
}

std::string searchDirectory(const std::string& dir, int node, std::vector<std::string>* notes) {
  const std::vector<std::string> entries = platform::directoryNames(dir);
  Search search;
  for (const DropLayout& layout : dropLayouts()) {
    const std::string own = dropFileNameFor(layout, node);
    if (offer(dir, entries, own, search)) continue;
    // A file of node 1 (DORINFO1.DEF) stands in for the node's own only
    // when that is missing.
    const std::string first = dropFileNameFor(layout, 1);
    if (first != own) offer(dir, entries, first, search);
  }
  return picked(search, notes);
}

// A location that names the drop file in another letter case than the board
// wrote it (DOOR32.SYS for door32.sys): the same name in its directory.
std::string namedInAnyCase(const std::string& path, std::vector<std::string>* notes) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  Search search;
  offer(slash == std::string::npos ? "" : dir, platform::directoryNames(dir), baseName(path), search);
  return picked(search, notes);
}

// A file taken because the configuration names it: there was no other.
std::string takenAsNamed(const std::string& path, const struct stat& st, std::vector<std::string>* notes) {
  if (fromTheFuture(st)) noteFuture(notes, path, true);
  return path;
}

void noteSearched(std::string* searched, const std::string& place) {
  if (!searched) return;
  if (!searched->empty()) *searched += ", ";
  *searched += place;
}

std::string currentDirectory() {
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return ".";
  std::string dir(cwd);
  std::free(cwd);
  return dir;
}

}  // namespace

int dropNode(const Config& s) {
  if (const char* task = std::getenv("TASK")) return platform::readLeadingIntSaturated(task, platform::NumberLead::WhiteSpace);
  return s.nodeSet ? s.node : 1;
}

std::string findDropFile(const Config& s, std::string* searched, std::vector<std::string>* notes) {
  if (searched) searched->clear();
  if (notes) notes->clear();
  struct stat st {};
  if (!s.localMode && !s.customFileName.empty()) {
    if (openableFile(s.customFileName, &st)) return takenAsNamed(s.customFileName, st, notes);
    noteSearched(searched, s.customFileName);
  }
  const int node = dropNode(s);
  if (!s.bbsDir.empty()) {
    if (dropLayoutOf(s.bbsDir)) {
      if (openableFile(s.bbsDir, &st)) return takenAsNamed(s.bbsDir, st, notes);
      std::string named = namedInAnyCase(s.bbsDir, notes);
      if (!named.empty()) return named;
    }
    noteSearched(searched, s.bbsDir);
    std::string found = searchDirectory(s.bbsDir, node, notes);
    if (!found.empty()) return found;
  }
  std::vector<std::string> places{currentDirectory()};
  for (const char* var : {"RA", "QUICK", "PCB", "BBS"}) {
    const char* dir = std::getenv(var);
    if (dir && *dir) places.emplace_back(dir);
  }
  for (const std::string& dir : places) {
    noteSearched(searched, dir);
    std::string found = searchDirectory(dir, node, notes);
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace kit
