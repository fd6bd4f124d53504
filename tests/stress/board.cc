/*
 * Lays out a board directory for several nodes, drives door processes through their screens, and
 * compares the alias files with what the callers were told. Paths for a node on another machine
 * are made by swapping the first site's mount for that node's own. A caller reads the door's
 * output through a cursor, mark_: sending keys puts it at the end of the output, finding a text
 * moves it past that text. The journal changes only after the door has shown success, so
 * checkAliasFiles can hold it against the files. Each operation expects to begin at the main
 * screen.
 */
#include "tests/stress/board.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/ascii.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

namespace stress {
namespace {

// The board's directory on tmpfs when there is one; on the build
// directory's disk, not a tmpfs /tmp, for the real fsync path.
support::BoardOptions options(int nodes, Medium medium) {
  return {support::Layout::Split, nodes, medium == Medium::Tmpfs ? support::tmpfsDir() : STRESS_DISK_DIR};
}

std::string lower(const std::string& s) { return platform::lowered(s); }

}  // namespace

Board::Board(int nodes, Medium medium, int maxInAliases) : support::Board(options(nodes, medium)) {
  populate(maxInAliases);
}

// The base is built before sites_ is filled, so it takes the mount from the parameter; at(0)
// throws on an empty list before any directory is asked for. populate comes last because it needs
// both.
Board::Board(int nodes, const std::vector<Site>& sites, int maxInAliases)
    : support::Board({support::Layout::Split, nodes, sites.at(0).mount}), sites_(sites) {
  populate(maxInAliases);
}

int Board::siteOf(int node) const {
  // -1 stands for a board without sites, where paths stay as they are and no launcher is used.
  if (sites_.empty()) return -1;
  // Rounded up, so the first sites fill first: 5 nodes on 2 sites give (5+2-1)/2 = 3, putting
  // nodes 1 to 3 on site 0 and 4 and 5 on site 1. The max below avoids dividing by zero on a board
  // of no nodes, the min keeps the index inside the list.
  const int perSite = (nodes() + static_cast<int>(sites_.size()) - 1) / static_cast<int>(sites_.size());
  return std::min((node - 1) / std::max(perSite, 1), static_cast<int>(sites_.size()) - 1);
}

// Relies on root() beginning with sites_[0].mount. With mounts /m/a and /m/b, the root /m/a/x
// becomes /m/b/x for a node on the second site.
std::string Board::rootFor(int node) const {
  const int site = siteOf(node);
  if (site < 0) return root();
  // The same directory below the other machine's mount point.
  return sites_[site].mount + root().substr(sites_[0].mount.size());
}

const std::vector<std::string>& Board::launcher(int node) const {
  // Static because a reference is returned; it has to outlive the call.
  static const std::vector<std::string> here;
  const int site = siteOf(node);
  return site < 0 ? here : sites_[site].launcher;
}

// Keeps only the part of the base's path below root() and hangs it under the node's own root.
std::string Board::nodeDir(int node) const { return rootFor(node) + support::Board::nodeDir(node).substr(root().size()); }

// The configuration is written to the path the node itself will use, so this process must be able
// to reach each site's mount too.
void Board::populate(int maxInAliases) {
  for (int n = 1; n <= nodes(); ++n) {
    writeDoorSys(n, {callerName(n)});
    // Each node reaches the board through its own machine's mount.
    std::vector<std::string> config = nodeConfig(n, maxInAliases, "Stress Test BBS");
    // The slash at the end keeps a root of /x/b1 from matching inside /x/b10/. The search resumes
    // behind the inserted text, so a new path that happens to contain the old one is not replaced
    // again and the loop ends.
    const std::string here = root() + "/", there = rootFor(n) + "/";
    for (std::string& line : config)
      for (std::size_t at = line.find(here); at != std::string::npos; at = line.find(here, at + there.size()))
        line.replace(at, here.size(), there);
    writeLines(nodeDir(n) + "/velmo.cfg", config);
  }
}

// Two digits at least: node 7 is "Caller 07", node 100 is "Caller 100". The same name goes into
// the drop file and into failure messages.
std::string Board::callerName(int node) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Caller %02d", node);
  return buf;
}

std::string Board::defaultName(int node) {
  std::string name = lower(callerName(node));
  name[6] = '.';  // "caller 01" -> "caller.01"
  return name;
}

// A directory that cannot be opened gives the same empty list as one without work files.
std::vector<std::string> workFiles(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "ALIAS.TMP" || name.find(".TMP.") != std::string::npos) found.push_back(dir + "/" + name);
  }
  ::closedir(d);
  // readdir promises no order; sorting makes the result repeatable.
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
    // The unfinished rest is reported and not returned: "a,b\r\nc,d" gives the line "a,b" and one
    // problem for "c,d". A bare LF does not split, so it stays inside its line.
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

// Gathers both files by user first, then compares each user with the journal, so one damaged line
// can show up twice: as a line that does not parse and as an alias missing from its user.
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
      // Exactly one comma, with text on both sides, and no stray CR.
      if (comma == std::string::npos || comma == 0 || comma + 1 == line.size() ||
          line.find(',', comma + 1) != std::string::npos || line.find('\r') != std::string::npos) {
        problems.push_back(name + ": a line that does not parse: " + line);
        continue;
      }
      // The order differs by file: ALIAS.IN has alias then user, ALIAS.OUT has user then alias.
      std::string first = line.substr(0, comma), second = line.substr(comma + 1);
      if (in) {
        // Compared without regard to case. Testing for exactly 2 reports an alias once, even if it
        // stands there five times.
        if (++inUse[lower(first)] == 2) problems.push_back("ALIAS.IN holds " + first + " twice");
        incoming[second].insert(first);
      } else {
        if (++outUse[lower(second)] == 2) problems.push_back("ALIAS.OUT holds " + second + " twice");
        outgoing[first].push_back(second);
      }
    }
  }
  for (const auto& [user, held] : journal) {
    // A user without lines gets an empty set here, which matches an empty journal. Only journal
    // users are added this way, so the search for unknown users below is not disturbed.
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
    // Two empty optionals are equal, so a caller with no outgoing alias and no line passes.
    if (got != held.outgoing)
      problems.push_back(user + ": ALIAS.OUT holds " + got.value_or("nothing") + ", the caller was told " +
                         held.outgoing.value_or("nothing"));
  }
  for (const auto& [user, aliases] : incoming)
    if (!journal.count(user)) problems.push_back("ALIAS.IN has lines of a user nobody was: " + user);
  for (const auto& [user, aliases] : outgoing)
    if (!journal.count(user)) problems.push_back("ALIAS.OUT has lines of a user nobody was: " + user);
  for (const std::string& left : board.leftovers()) problems.push_back("left behind: " + left);
  return problems;
}

// --- ScriptedCaller --------------------------------------------------------

namespace {
using support::kConfirm;
using support::kBusy;
using support::kFileProblem;
using support::kUsed;
const std::string& kMainMenu = support::kMain;
const std::string& kIncomingMenu = support::kMenu;
const std::string& kNamePrompt = support::kPrompt;
const std::string& kPause = support::kContinue;
}  // namespace

// Returns once the process is started; the first operation does the waiting for the main screen.
// The launcher's words come first in the command, and velmo.cfg is found through the working
// directory.
bool ScriptedCaller::start(const std::string& program, int secondMs) {
  harness::RunOptions o;
  o.argv = board_.launcher(node_);
  o.argv.push_back(program);
  o.argv.push_back("velmo.cfg");
  o.cwd = board_.nodeDir(node_);
  o.pipes = true;
  if (secondMs > 0) o.env.push_back({"VELMORA_TEST_SECOND_MS", std::to_string(secondMs)});
  if (!process_.start(o)) {
    fail("cannot start " + program);
    return false;
  }
  return true;
}

// Keeps the first failure, since later ones usually follow from it. The message carries at most
// the last 400 characters of output after the mark.
void ScriptedCaller::fail(const std::string& why) {
  if (!failure_.empty()) return;
  std::string tail = support::plainText(process_.output().substr(std::min(mark_, process_.output().size())));
  if (tail.size() > 400) tail = tail.substr(tail.size() - 400);
  failure_ = Board::callerName(node_) + ": " + why + " (after: \"" + tail + "\")";
}

bool ScriptedCaller::expect(const std::string& text, int timeoutMs) {
  return expectEither(text, text, timeoutMs) == 0;
}

// Whichever text comes first behind the mark decides. After a failure or a give-up it returns -1
// at once, so the remaining steps of an operation do not each wait out their time.
int ScriptedCaller::expectEither(const std::string& a, const std::string& b, int timeoutMs) {
  if (!failure_.empty() || gaveUp_) return -1;
  std::size_t found = std::string::npos, length = 0;
  int which = -1;
  auto look = [&] {
    const std::string& out = process_.output();
    // A text not found is npos, the largest value, so it loses each comparison without a separate
    // test.
    std::size_t pa = out.find(a, mark_), pb = out.find(b, mark_), pf = out.find(kFileProblem, mark_);
    if (pf != std::string::npos && pf < std::min(pa, pb)) {
      which = 2;
      return true;
    }
    if (std::size_t busy = out.find(kBusy, mark_); busy != std::string::npos && busy < std::min(pa, pb)) {
      which = kBusyAnswer;
      found = busy;
      length = kBusy.size();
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
    // Giving up with status 0 is not a failure: gaveUp_ is set and failure_ stays empty.
    int status = process_.wait(30000);
    if (status != 0) fail("the door ended with status " + std::to_string(status) + " after giving up");
    return -1;
  }
  // Text of 9 bytes found at 120 gives lastAt_ 120 and mark_ 129. Setting mark_ back to lastAt_
  // lets the next step find the same prompt again.
  lastAt_ = found;
  mark_ = found + length;
  return which;
}

ScriptedCaller::Outcome ScriptedCaller::busyAnswered(const std::string& next) {
  if (!expect(kPause)) return Outcome::Failed;
  send("\r");
  if (!expect(next)) return Outcome::Failed;
  mark_ = lastAt_;  // the next step starts from this screen
  return Outcome::Busy;
}

void ScriptedCaller::send(const std::string& keys) {
  // Taken before the keys go out, so a prompt already on the screen cannot pass for the answer to
  // them.
  mark_ = process_.output().size();
  process_.send(keys);
}

// The incoming menu lists the caller's aliases; they must be the journal's.
bool ScriptedCaller::checkListedIncoming() {
  const std::string& out = process_.output();
  std::size_t top = out.rfind("to come to you:", mark_);
  if (top == std::string::npos) return true;
  std::string list = support::plainText(out.substr(top, mark_ - top));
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
  // The busy path ends on the incoming menu, so Q is still needed to get back to the main screen.
  if (told == kBusyAnswer) {
    if (busyAnswered(kIncomingMenu) == Outcome::Failed) return Outcome::Failed;
    send("Q");
    return Outcome::Busy;
  }
  if (told < 0 || !expect(kPause)) return Outcome::Failed;
  // Entered only after the success text and the pause have both been seen; a used name leaves the
  // journal alone.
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
  const std::string list = support::plainText(process_.output().substr(lastAt_ > 4000 ? lastAt_ - 4000 : 0,
                                                              mark_ - (lastAt_ > 4000 ? lastAt_ - 4000 : 0)));
  // Bracket and host are part of the search, so "bob" does not match "bobby"; searching from the
  // end takes the latest listing.
  std::size_t row = list.rfind(")  " + name + "@yourbbs.com");
  if (row == std::string::npos || row == 0) {
    fail("the menu does not list " + name);
    return Outcome::Failed;
  }
  // Walks back over the digits: in " 10)  x" the bracket is at 3, the last non-digit at 0, so the
  // slot is the two characters from 1. If the text begins with the digits, npos + 1 wraps to 0.
  std::size_t digits = list.find_last_not_of("0123456789", row - 1) + 1;
  const std::string slot = list.substr(digits, row - digits);
  send("R");
  if (!expect("Remove which entry ")) return Outcome::Failed;
  // The menu takes a single key, and A stands for slot 10.
  send(slot == "10" ? "A" : slot);
  if (!expect("(Y/N)? ")) return Outcome::Failed;
  send("Y");
  // Back on the main screen once the file has been rewritten.
  const int told = expectEither(kMainMenu, kMainMenu);
  if (told == kBusyAnswer) return busyAnswered(kMainMenu);
  if (told < 0) return Outcome::Failed;
  held_.incoming.erase(name);
  mark_ = lastAt_;  // the next operation starts from this main screen
  return Outcome::Done;
}

ScriptedCaller::Outcome ScriptedCaller::setOutgoing(const std::string& name) {
  if (!expect(kMainMenu)) return Outcome::Failed;
  send("B");
  // The journal decides which dialogue to follow: the question about an existing alias is awaited
  // only when one is held.
  if (held_.outgoing) {
    if (!expect("(Y/N/R <R=remove it>)? ")) return Outcome::Failed;
    send("Y");
  }
  if (!expect(kNamePrompt)) return Outcome::Failed;
  send(name + "\r");
  if (!expect(kConfirm)) return Outcome::Failed;
  send("Y");
  int told = expectEither("setting it as your outbound address.", kUsed);
  if (told == kBusyAnswer) return busyAnswered(kMainMenu);
  if (told < 0) return Outcome::Failed;
  if (told == 0 && !expect("DONE!")) return Outcome::Failed;
  if (!expect(kPause)) return Outcome::Failed;
  if (told == 0) held_.outgoing = name;
  send("\r");
  return told == 0 ? Outcome::Done : Outcome::Used;
}

// Needs an outgoing alias in place; without one the question does not come and the wait ends in a
// failure.
ScriptedCaller::Outcome ScriptedCaller::removeOutgoing() {
  if (!expect(kMainMenu)) return Outcome::Failed;
  send("B");
  if (!expect("(Y/N/R <R=remove it>)? ")) return Outcome::Failed;
  send("R");
  if (!expect("Removing old alias, please wait..")) return Outcome::Failed;
  // The same text twice, because expect would turn the busy answer into a plain false.
  const int told = expectEither(kMainMenu, kMainMenu);
  if (told == kBusyAnswer) return busyAnswered(kMainMenu);
  if (told < 0) return Outcome::Failed;
  held_.outgoing.reset();
  mark_ = lastAt_;
  return Outcome::Done;
}

bool ScriptedCaller::quit() {
  // The process has already been waited for when the door gave up, so only a recorded failure
  // counts.
  if (gaveUp_) return failure_.empty();
  if (!expect(kMainMenu)) return false;
  send("Q");
  if (!expect("Exiting program and returning you to the BBS")) return false;
  int status = process_.wait(30000);
  if (status != 0) fail("the door ended with status " + std::to_string(status));
  return status == 0;
}

}  // namespace stress
