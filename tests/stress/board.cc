#include "tests/stress/board.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace stress {
namespace {

// A TempDir on tmpfs when there is one: TempDir follows TMPDIR.
std::unique_ptr<harness::TempDir> makeDir(Medium medium) {
  if (medium == Medium::Tmpfs && ::access("/dev/shm", W_OK) == 0) {
    const char* old = ::getenv("TMPDIR");
    std::string saved = old ? old : "";
    ::setenv("TMPDIR", "/dev/shm", 1);
    auto dir = std::make_unique<harness::TempDir>();
    if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
    return dir;
  }
  // The build directory's disk, not a tmpfs /tmp: the real fsync path.
  const char* old = ::getenv("TMPDIR");
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", STRESS_DISK_DIR, 1);
  auto dir = std::make_unique<harness::TempDir>();
  if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  return dir;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string doorSys(const std::string& name) {
  static const char* const lines[] = {
      "COM1:", "38400", "8", "3", "38400", "Y", "Y", "Y", "Y", nullptr /* name */, "Springfield, OR",
      "541-555-0147", "541-555-0147", "SECRET", "50", "117", "03/14/26", "2700", "45", "GR", "25", "N", "",
      "0", "12/31/26", "42", "Z", "3", "12", "0", "10240", "07/04/71", "/bbs/node3/", "/bbs/data/",
      "Sam Sysop", "Elmo", "00:00", "Y", "N", "Y", "15", "0", "03/14/26", "20:15", "19:05", "99", "0",
      "150", "2048", "", "0", "8"};
  std::string out;
  for (const char* line : lines) out += std::string(line ? line : name) + "\r\n";
  return out;
}

Board::Board(int nodes, Medium medium, int maxInAliases) : dir_(makeDir(medium)), nodes_(nodes) {
  ::mkdir(aliasDir().c_str(), 0755);
  harness::writeFile(aliasIn(), "");
  harness::writeFile(aliasOut(), "");
  for (int n = 1; n <= nodes; ++n) {
    ::mkdir(nodeDir(n).c_str(), 0755);
    harness::writeFile(nodeDir(n) + "/DOOR.SYS", doorSys(callerName(n)));
    harness::writeFile(nodeDir(n) + "/velmo.cfg",
                       "BBSDir              " + nodeDir(n) + "/\r\n"
                       "SystemName          Stress Test BBS\r\n"
                       "SysOpName           Sam Sysop\r\n"
                       "Domain              yourbbs.com\r\n"
                       "MaxInAliases        " + std::to_string(maxInAliases) + "\r\n"
                       "UUPath              " + aliasDir() + "/\r\n");
  }
}

std::string Board::nodeDir(int node) const { return root() + "/node" + std::to_string(node); }

std::string Board::callerName(int node) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Caller %02d", node);
  return buf;
}

std::string Board::defaultName(int node) { return lower(callerName(node)).replace(6, 1, "."); }

std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {"<cannot list " + dir + ">"};
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool lock = name.back() == 'X';
    bool work = name == "ALIAS.TMP" || name.find(".TMP.") != std::string::npos || name.ends_with(".tmp") ||
                name.ends_with(".new") || name.find(".stale") != std::string::npos;
    if (lock || work) found.push_back(dir + "/" + name);
  }
  ::closedir(d);
  return found;
}

std::vector<std::string> workFiles(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "ALIAS.TMP" || name.find(".TMP.") != std::string::npos) found.push_back(dir + "/" + name);
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

namespace {

// Splits a file into its lines; a line without CR LF is a problem.
std::vector<std::string> strictLines(const std::string& bytes, const std::string& file,
                                     std::vector<std::string>& problems) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      problems.push_back(file + ": a line without CR LF at its end: " + bytes.substr(at));
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace

std::vector<std::string> checkAliasFiles(const Board& board, const std::map<std::string, Holdings>& journal) {
  std::vector<std::string> problems;
  std::map<std::string, std::set<std::string>> incoming;  // user -> aliases
  std::map<std::string, std::vector<std::string>> outgoing;
  std::map<std::string, int> inUse, outUse;
  for (bool in : {true, false}) {
    const std::string path = in ? board.aliasIn() : board.aliasOut();
    const std::string name = in ? "ALIAS.IN" : "ALIAS.OUT";
    for (const std::string& line : strictLines(harness::readFile(path), name, problems)) {
      std::size_t comma = line.find(',');
      if (comma == std::string::npos || comma == 0 || comma + 1 == line.size() ||
          line.find(',', comma + 1) != std::string::npos || line.find('\r') != std::string::npos) {
        problems.push_back(name + ": a line that does not parse: " + line);
        continue;
      }
      std::string first = line.substr(0, comma), second = line.substr(comma + 1);
      if (in) {
        if (++inUse[lower(first)] == 2) problems.push_back("ALIAS.IN holds " + first + " twice");
        incoming[second].insert(first);
      } else {
        if (++outUse[lower(second)] == 2) problems.push_back("ALIAS.OUT holds " + second + " twice");
        outgoing[first].push_back(second);
      }
    }
  }
  for (const auto& [user, held] : journal) {
    if (incoming[user] != held.incoming) {
      std::string want, got;
      for (const auto& a : held.incoming) want += a + " ";
      for (const auto& a : incoming[user]) got += a + " ";
      problems.push_back(user + ": ALIAS.IN holds [" + got + "], the caller was told [" + want + "]");
    }
    const std::vector<std::string>& out = outgoing[user];
    if (out.size() > 1) problems.push_back(user + " has " + std::to_string(out.size()) + " lines in ALIAS.OUT");
    std::optional<std::string> got;
    if (!out.empty()) got = out.front();
    if (got != held.outgoing)
      problems.push_back(user + ": ALIAS.OUT holds " + got.value_or("nothing") + ", the caller was told " +
                         held.outgoing.value_or("nothing"));
  }
  for (const auto& [user, aliases] : incoming)
    if (!journal.count(user)) problems.push_back("ALIAS.IN has lines of a user nobody was: " + user);
  for (const auto& [user, aliases] : outgoing)
    if (!journal.count(user)) problems.push_back("ALIAS.OUT has lines of a user nobody was: " + user);
  for (int n = 0; n <= board.nodes(); ++n)
    for (const std::string& left : leftovers(n == 0 ? board.aliasDir() : board.nodeDir(n)))
      problems.push_back("left behind: " + left);
  return problems;
}

std::string plainText(const std::string& bytes) {
  // ESC [ parameters and one final letter: the ANSI sequences the door sends.
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?')) ++j;
      if (j < bytes.size() && std::isalpha(static_cast<unsigned char>(bytes[j]))) {
        i = j;
        continue;
      }
    }
    out += bytes[i];
  }
  return out;
}

// --- ScriptedCaller --------------------------------------------------------

namespace {
constexpr const char* kMainMenu = "Quit the program and return to PCBoard";
constexpr const char* kIncomingMenu = "Would you like to: ";
constexpr const char* kNamePrompt = "Alias (up to 30 chrs) -> ";
constexpr const char* kConfirm = "is what you want? Y/N/Q ";
constexpr const char* kUsed = "Sorry, that name is already being used.";
constexpr const char* kPause = "to continue";
constexpr const char* kFileProblem = "There was a problem opening a file.";
}  // namespace

bool ScriptedCaller::start(const std::string& program, int secondMs) {
  harness::RunOptions o;
  o.argv = {program, "velmo.cfg"};
  o.cwd = board_.nodeDir(node_);
  o.pipes = true;
  if (secondMs > 0) o.env.push_back({"VELMORA_TEST_SECOND_MS", std::to_string(secondMs)});
  if (!process_.start(o)) {
    fail("cannot start " + program);
    return false;
  }
  return true;
}

void ScriptedCaller::fail(const std::string& why) {
  if (!failure_.empty()) return;
  std::string tail = plainText(process_.output().substr(std::min(mark_, process_.output().size())));
  if (tail.size() > 400) tail = tail.substr(tail.size() - 400);
  failure_ = Board::callerName(node_) + ": " + why + " (after: \"" + tail + "\")";
}

bool ScriptedCaller::expect(const std::string& text, int timeoutMs) {
  return expectEither(text, text, timeoutMs) == 0;
}

int ScriptedCaller::expectEither(const std::string& a, const std::string& b, int timeoutMs) {
  if (!failure_.empty() || gaveUp_) return -1;
  std::size_t found = std::string::npos, length = 0;
  int which = -1;
  auto look = [&] {
    const std::string& out = process_.output();
    std::size_t pa = out.find(a, mark_), pb = out.find(b, mark_), pf = out.find(kFileProblem, mark_);
    if (pf != std::string::npos && pf < std::min(pa, pb)) {
      which = 2;
      return true;
    }
    if (pa == std::string::npos && pb == std::string::npos) return false;
    which = pa <= pb ? 0 : 1;
    found = which == 0 ? pa : pb;
    length = which == 0 ? a.size() : b.size();
    return true;
  };
  if (!process_.waitFor(look, timeoutMs)) {
    fail("no \"" + a + "\" within " + std::to_string(timeoutMs) + " ms");
    return -1;
  }
  if (which == 2) {
    // The door refused to go on rather than risk the file; it ends now.
    gaveUp_ = true;
    int status = process_.wait(30000);
    if (status != 0) fail("the door ended with status " + std::to_string(status) + " after giving up");
    return -1;
  }
  lastAt_ = found;
  mark_ = found + length;
  return which;
}

void ScriptedCaller::send(const std::string& keys) {
  mark_ = process_.output().size();
  process_.send(keys);
}

// The incoming menu lists the caller's aliases; they must be the journal's.
bool ScriptedCaller::checkListedIncoming() {
  const std::string& out = process_.output();
  std::size_t top = out.rfind("to come to you:", mark_);
  if (top == std::string::npos) return true;
  std::string list = plainText(out.substr(top, mark_ - top));
  // Rows "N)  alias@yourbbs.com".
  std::set<std::string> shown;
  for (std::size_t at = list.find(")  "); at != std::string::npos; at = list.find(")  ", at + 3)) {
    if (at == 0 || !std::isdigit(static_cast<unsigned char>(list[at - 1]))) continue;
    std::size_t end = list.find("@yourbbs.com", at + 3);
    if (end == std::string::npos) break;
    shown.insert(list.substr(at + 3, end - at - 3));
  }
  if (shown != held_.incoming) {
    fail("the incoming menu lists " + std::to_string(shown.size()) + " aliases, the journal " +
         std::to_string(held_.incoming.size()));
    return false;
  }
  return true;
}

ScriptedCaller::Outcome ScriptedCaller::addIncoming(const std::string& name) {
  if (!expect(kMainMenu)) return Outcome::Failed;
  send("A");
  if (!expect(kIncomingMenu) || !checkListedIncoming()) return Outcome::Failed;
  send("A");
  if (!expect(kNamePrompt)) return Outcome::Failed;
  send(name + "\r");
  if (!expect(kConfirm)) return Outcome::Failed;
  send("Y");
  int told = expectEither("passed the tests, adding it to your list.", kUsed);
  if (told < 0 || !expect(kPause)) return Outcome::Failed;
  if (told == 0) held_.incoming.insert(name);
  send("\r");
  if (!expect(kIncomingMenu)) return Outcome::Failed;
  send("Q");
  return told == 0 ? Outcome::Done : Outcome::Used;
}

ScriptedCaller::Outcome ScriptedCaller::removeIncoming(const std::string& name) {
  if (!expect(kMainMenu)) return Outcome::Failed;
  send("A");
  if (!expect(kIncomingMenu) || !checkListedIncoming()) return Outcome::Failed;
  // The slot number as the menu shows it.
  const std::string list = plainText(process_.output().substr(lastAt_ > 4000 ? lastAt_ - 4000 : 0,
                                                              mark_ - (lastAt_ > 4000 ? lastAt_ - 4000 : 0)));
  std::size_t row = list.rfind(")  " + name + "@yourbbs.com");
  if (row == std::string::npos || row == 0) {
    fail("the menu does not list " + name);
    return Outcome::Failed;
  }
  std::size_t digits = list.find_last_not_of("0123456789", row - 1) + 1;
  const std::string slot = list.substr(digits, row - digits);
  send("R");
  if (!expect("Remove which entry ")) return Outcome::Failed;
  send(slot == "10" ? "A" : slot);
  if (!expect("(Y/N)? ")) return Outcome::Failed;
  send("Y");
  // Back on the main screen once the file has been rewritten.
  if (!expect(kMainMenu)) return Outcome::Failed;
  held_.incoming.erase(name);
  mark_ = lastAt_;  // the next operation starts from this main screen
  return Outcome::Done;
}

ScriptedCaller::Outcome ScriptedCaller::setOutgoing(const std::string& name) {
  if (!expect(kMainMenu)) return Outcome::Failed;
  send("B");
  if (held_.outgoing) {
    if (!expect("(Y/N/R <R=remove it>)? ")) return Outcome::Failed;
    send("Y");
  }
  if (!expect(kNamePrompt)) return Outcome::Failed;
  send(name + "\r");
  if (!expect(kConfirm)) return Outcome::Failed;
  send("Y");
  int told = expectEither("setting it as your outbound address.", kUsed);
  if (told < 0) return Outcome::Failed;
  if (told == 0 && !expect("DONE!")) return Outcome::Failed;
  if (!expect(kPause)) return Outcome::Failed;
  if (told == 0) held_.outgoing = name;
  send("\r");
  return told == 0 ? Outcome::Done : Outcome::Used;
}

ScriptedCaller::Outcome ScriptedCaller::removeOutgoing() {
  if (!expect(kMainMenu)) return Outcome::Failed;
  send("B");
  if (!expect("(Y/N/R <R=remove it>)? ")) return Outcome::Failed;
  send("R");
  if (!expect("Removing old alias, please wait..") || !expect(kMainMenu)) return Outcome::Failed;
  held_.outgoing.reset();
  mark_ = lastAt_;
  return Outcome::Done;
}

bool ScriptedCaller::quit() {
  if (gaveUp_) return failure_.empty();
  if (!expect(kMainMenu)) return false;
  send("Q");
  if (!expect("Exiting program and returning you to the BBS")) return false;
  int status = process_.wait(30000);
  if (status != 0) fail("the door ended with status " + std::to_string(status));
  return status == 0;
}

}  // namespace stress
