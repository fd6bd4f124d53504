// The alias store on a hand-edited or garbled alias file: the line split and
// owner test agree, and one operation of the screens on the file (a claim, a
// removal, or in ALIAS.IN a removal followed by a claim, picked by the first
// bytes) keeps every line that was not the caller's to change, holds the
// claimed name afterwards, refuses a taken or unfit name without touching a
// byte, and leaves no lock or work file behind. Any bytes, taken as a
// caller's name, give a safe default address name.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/alias/alias_file.h"
#include "door/alias/alias_ops.h"
#include "door/alias/name_rules.h"
#include "platform/ascii.h"
#include "platform/dos_text.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/safe_name.h"

using namespace velmo;

namespace {

const char* const kOwners[] = {"pat.elmore", "sam.sysop", "Pat.Elmore", "bob"};
const char* const kNames[] = {"bob", "BOB", "pat.elmore", "sam.sysop", "x", "old", "a.b-c_d+e", "%s\\n",
                              // What a hostile caller types: options, role names, controls.
                              "-f", "+", "Postmaster", "\x1b[2J\x07", "nul\x7f\x01", "root@evil", "--"};
constexpr std::size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

// The lines a reader of the file sees: up to the first Ctrl-Z, each line's
// break (LF, or CR LF) dropped, any other CR kept as a byte of its line, a last line without a break counted when it
// has any byte.
std::vector<std::string> readableLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;
  for (char c : bytes.substr(0, bytes.find(platform::kCtrlZ))) {
    pending = c != '\n';
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (pending) lines.push_back(line);
  return lines;
}

bool sameLine(const std::string& a, const std::string& b, AliasKind kind) {
  return kind == AliasKind::In ? platform::equalsIgnoringCase(a, b) : a == b;
}

// One operation of a caller's on one alias file.
struct Change {
  AliasKind kind = AliasKind::In;
  std::string owner;
  bool remove = false;  // the caller's line of `oldAlias` goes
  bool claim = false;   // `newAlias` is claimed (in ALIAS.OUT in place of all the caller's lines)
  std::string oldAlias, newAlias;
};

// The line is one the change takes out.
bool isRemoved(const std::string& line, const Change& c) {
  std::string_view alias, user;
  if (!lineBelongsTo(line, c.kind, c.owner)) return false;
  if (c.claim && c.kind == AliasKind::Out) return true;
  if (!c.remove) return false;
  splitAliasLine(line, c.kind, alias, user);
  return c.kind == AliasKind::In ? platform::equalsIgnoringCase(alias, c.oldAlias) : alias == c.oldAlias;
}

void checkSplit(const std::string& line, AliasKind kind, const std::string& owner) {
  std::string_view alias, user;
  bool split = splitAliasLine(line, kind, alias, user);
  FUZZ_CHECK(split == (line.find(',') != std::string::npos), line);
  FUZZ_CHECK(alias.find(',') == std::string_view::npos || kind == AliasKind::Out, line);
  FUZZ_CHECK(lineBelongsTo(line, kind, owner) == (split && platform::equalsIgnoringCase(user, owner)), line);
}

void checkNothingLeft(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  FUZZ_CHECK(d != nullptr, dir);
  std::string extra;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name != "ALIAS.IN" && name != "ALIAS.OUT") extra += name + " ";
  }
  ::closedir(d);
  FUZZ_CHECK(extra.empty(), extra);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const std::string dir = [] {
    std::string d = fuzz::scratchPath("uucp");
    ::mkdir(d.c_str(), 0755);
    return d;
  }();
  Change change;
  change.kind = data[0] & 1 ? AliasKind::Out : AliasKind::In;
  const int op = (data[0] >> 1) % 3;  // claim, remove, remove then claim
  change.owner = kOwners[data[1] % 4];
  change.claim = op != 1;
  change.remove = op != 0 && change.kind == AliasKind::In;
  change.newAlias = kNames[data[2] % kNameCount];
  change.oldAlias = kNames[(data[2] >> 3) % kNameCount];
  if (op == 1 && change.kind == AliasKind::Out) change.remove = true;
  AliasStore store;
  store.aliasIn = dir + "/ALIAS.IN";
  store.aliasOut = dir + "/ALIAS.OUT";
  const std::string& path = change.kind == AliasKind::In ? store.aliasIn : store.aliasOut;

  const std::string before(fuzz::asText(data + 3, size - 3));
  // The file's bytes as a caller's name, and each line of it: the default
  // name is safe, and so is a typed name that passes the name rule.
  fuzz::checkSafeDefaultName(before);
  const std::string typed = normaliseAliasName(before.substr(0, 40));
  if (aliasNameFault(typed) == NameFault::None) {
    FUZZ_CHECK(typed.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-_+") == std::string::npos, typed);
    FUZZ_CHECK(typed.front() != '-' && typed.front() != '+', typed);
  }
  fuzz::writeScratch(path, before);
  fuzz::writeScratch(change.kind == AliasKind::In ? store.aliasOut : store.aliasIn, "");
  const std::vector<std::string> oldLines = readableLines(before);
  for (const std::string& line : oldLines) {
    checkSplit(line, change.kind, change.owner);
    fuzz::checkSafeDefaultName(line);
  }

  const Caller caller{change.owner, -1};
  ChangeResult result;
  if (change.remove) {
    result = removeOwn(store, caller, change.kind, change.oldAlias);
    FUZZ_CHECK(result.outcome == Outcome::Done, before);
  }
  if (change.claim) {
    ChangeResult claimed = change.kind == AliasKind::In ? addIncoming(store, caller, change.newAlias)
                                                        : replaceOutgoing(store, caller, change.newAlias);
    FUZZ_CHECK(claimed.outcome == Outcome::Done || claimed.outcome == Outcome::Refused, before);
    // A refused claim after a removal leaves what the removal made.
    if (claimed.outcome == Outcome::Done || !change.remove) result = std::move(claimed);
    change.claim = claimed.outcome == Outcome::Done;
  }
  const std::string after = fuzz::readScratch(path);
  checkNothingLeft(dir);
  if (result.outcome == Outcome::Refused) {
    FUZZ_CHECK(after == before, before);
    return 0;
  }
  // What the change says the caller holds is what a reading of the new file
  // finds.
  std::vector<std::string> reread;
  const int slots = change.kind == AliasKind::In ? 10 : 1;
  FUZZ_CHECK(readCallerAliases(store, change.kind, change.owner, slots, reread) == platform::Status::Ok, after);
  FUZZ_CHECK(reread == result.callerAliases, after);
  // The bytes from the first Ctrl-Z on are kept as they were.
  std::size_t z = before.find(platform::kCtrlZ);
  if (z != std::string::npos) FUZZ_CHECK(after.ends_with(before.substr(z)), after);

  std::vector<std::string> newLines = readableLines(after);
  if (change.claim) {
    FUZZ_CHECK(!newLines.empty(), after);
    FUZZ_CHECK(newLines.back() == aliasLine(change.kind, change.owner, change.newAlias), after);
    newLines.pop_back();
    platform::UniqueFd fd;
    NameUse use;
    FUZZ_CHECK(openAliasFile(path, fd, nullptr) == platform::Status::Ok &&
                   scanAliasFile(fd.get(), change.kind, {change.newAlias, "", true}, use, nullptr) &&
                   (use.otherAlias || use.otherUser),
               after);
  }
  const bool anyRemoved =
      std::any_of(oldLines.begin(), oldLines.end(), [&](const std::string& l) { return isRemoved(l, change); });
  if (!anyRemoved) {
    // Nothing to take out: the lines (and, without a claim, the bytes) stay.
    FUZZ_CHECK(newLines == oldLines, after);
    if (!change.claim) FUZZ_CHECK(after == before, after);
    return 0;
  }
  for (const std::string& line : newLines) {
    FUZZ_CHECK(!isRemoved(line, change), line);
    FUZZ_CHECK(std::find(oldLines.begin(), oldLines.end(), line) != oldLines.end(), line);
  }
  // Every line that was not removed stays, unless it repeats the line read
  // just before it (neighbouring copies are merged).
  for (std::size_t i = 0; i < oldLines.size(); ++i) {
    const std::string& line = oldLines[i];
    if (isRemoved(line, change) || (i > 0 && sameLine(oldLines[i - 1], line, change.kind))) continue;
    FUZZ_CHECK(std::find(newLines.begin(), newLines.end(), line) != newLines.end(), line);
  }
  return 0;
}
