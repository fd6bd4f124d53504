#include "sysop/board_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "door/alias/alias_file.h"
#include "door/alias/role_names.h"
#include "door/alias/trash_can.h"
#include "door/core/door_config.h"
#include "door/core/lock.h"
#include "door/mail/mail_maps.h"
#include "kit/config/config_reader.h"
#include "kit/drop/drop_file.h"
#include "platform/ascii.h"
#include "platform/atomic_replace.h"
#include "platform/dos_text.h"
#include "platform/exclusive_create.h"
#include "platform/paths.h"
#include "platform/printable.h"

using namespace velmo;

namespace {

// The configuration as the door ends up with it, and the raw values that the
// door's own record no longer shows.
struct ReadBack {
  DoorConfig door;
  MailMapSettings mail;
  kit::Config config;  ///< what the kit's reader made of the file
  std::size_t systemNameLength = 0, sysopNameLength = 0;
};

// One parsed line of an alias file.
struct AliasLine {
  int number = 0;
  std::string alias, user;
};

void note(BoardCheck& c, std::string text) { c.findings.push_back(std::move(text)); }

using platform::lowered;

std::string lineList(const std::vector<int>& numbers) {
  std::string out;
  for (int n : numbers) out += (out.empty() ? "" : ", ") + std::to_string(n);
  return out;
}

std::string underDir(const std::string& dir, const std::string& path) {
  if (dir.empty() || path.empty() || path.front() == '/') return path;
  return platform::joinPath(dir, path);
}

// Reads the file through the kit's reader with the door's keyword handler,
// from the same presets the door starts with.
int readAsDoor(const std::string& configName, ReadBack& r) {
  r.door.configName = configName;
  auto handler = [&r](const std::string& keyword, const std::string& value, kit::Config& config) {
    handleConfigKeyword(r.door, keyword, value, config);
    mailMapKeyword(r.mail, keyword, value);
    if (keyword == "SYSTEMNAME")
      r.systemNameLength = value.size();
    else if (keyword == "SYSOPNAME")
      r.sysopNameLength = value.size();
  };
  kit::ConfigFile file = kit::readConfiguration(configName, handler);
  r.config = file.config;
  return file.found ? 1 : 0;
}

void checkValues(BoardCheck& c, const ReadBack& r) {
  const std::string& n = c.configName;
  const DoorConfig& d = r.door;
  const ConfigFaults f = configurationFaults(d);
  if (f.domainMissing) note(c, n + ": Domain is missing (or \"none\"): the door will not start");
  if (f.uuPathMissing) note(c, n + ": UUPath is missing (or \"none\"): the door will not start");
  if (d.domain.empty()) note(c, n + ": Domain is empty: every address would end in \"@\"");
  if (f.domainTooLong)
    note(c, n + ": Domain is longer than " + std::to_string(kMaxDomainLength) +
                " characters: the door will not start");
  if (f.beforeNameTooLong)
    note(c, n + ": BeforeName is longer than " + std::to_string(kMaxBeforeNameLength) +
                " characters: the door will not start");
  if (d.maxInGiven && (d.maxInWritten < 1 || d.maxInWritten > kAliasSlots))
    note(c, n + ": MaxInAliases " + std::to_string(d.maxInWritten) +
                " is outside 1 to 10: the door takes " + std::to_string(d.maxInAliases));
  if (r.systemNameLength > kit::kMaxNameLength)
    note(c, n + ": SystemName is longer than " + std::to_string(kit::kMaxNameLength) + " characters: the door cuts it");
  if (r.sysopNameLength > kit::kMaxNameLength)
    note(c, n + ": SysopName is longer than " + std::to_string(kit::kMaxNameLength) + " characters: the door cuts it");
}

// True when `found` is the drop-file location itself or a file directly in it.
bool atLocation(const std::string& found, std::string location) {
  while (location.size() > 1 && location.back() == '/') location.pop_back();
  if (found == location) return true;
  std::string dir = platform::directoryOf(found);
  return dir == location;
}

void checkDropFile(BoardCheck& c, const ReadBack& r) {
  const kit::Config& s = r.config;
  if (s.localMode) return;
  if (r.door.useEnv && !std::getenv("PCBDIR"))
    note(c, c.configName + ": USEENV is set but PCBDIR is not: run the check with a node's environment");
  // A readable custom drop file is taken before any search.
  if (!s.customFileName.empty() && ::access(s.customFileName.c_str(), R_OK) == 0) return;
  std::string searched;
  std::vector<std::string> future;
  std::string found = kit::findDropFile(s, &searched, &future);
  // A file from the future was not written for this call, or is planted.
  for (const std::string& line : future) note(c, c.configName + ": " + line);
  // Between calls a board has no drop file: that is no fault, as long as the
  // place the board writes it to is there.
  if (found.empty() && (s.bbsDir.empty() || platform::pathExists(s.bbsDir)))
    c.notes.push_back(c.configName + ": note: no caller on line now (no drop file in " + searched + ")");
  else if (found.empty())
    note(c, c.configName + ": the drop-file location " + s.bbsDir + " does not exist");
  else if (!s.bbsDir.empty() && !atLocation(found, s.bbsDir))
    note(c, c.configName + ": no drop file at " + s.bbsDir + "; the door would read " + found);
}

// True when `path` is a regular file (through a symbolic link only with
// `followLinks`).
bool isPlainFile(const std::string& path, bool followLinks) {
  struct stat st;
  const int got = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return got == 0 && S_ISREG(st.st_mode);
}

// What stands at `path`, in the sysop's words (a symbolic link not followed).
std::string kindOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "gone";
  if (S_ISLNK(st.st_mode)) {
    struct stat to;
    if (::stat(path.c_str(), &to) == 0 && S_ISREG(to.st_mode)) return "a symbolic link to a file";
    return "a symbolic link to something that is not a file";
  }
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return S_ISREG(st.st_mode) ? "a file" : "not a file";
}

// Reads one alias file and reports what keeps it from working; `lines` gets
// every line that parses.
void checkAliasFile(BoardCheck& c, const std::string& path, AliasKind kind, const std::string& uuPath,
                    std::vector<AliasLine>& lines) {
  // Read as the door reads it: never through a symbolic link in the shared
  // directory, never waiting on a FIFO or device, a line too long skipped.
  std::vector<std::string> text;
  std::vector<bool> tooLong;
  platform::DosLineReader reader;
  platform::Status st = reader.open(path, false);
  if (st == platform::Status::Ok) {
    std::string line;
    while (reader.next(line)) {
      text.push_back(line);
      tooLong.push_back(reader.lastLineTooLong());
    }
    if (reader.failed()) st = platform::Status::Error;
  }
  if (st == platform::Status::Error && !isPlainFile(path, false)) {
    note(c, path + ": not a regular file (" + kindOf(path) + "): the door refuses it");
    return;
  }
  if (st == platform::Status::NotFound) {
    bool joined = !uuPath.empty() && uuPath.back() != '/';
    note(c, path + ": missing" + (joined ? " (UUPath does not end in \"/\")" : ""));
    return;
  }
  if (st == platform::Status::Error) {
    note(c, path + ": cannot be read");
    return;
  }
  if (::access(path.c_str(), W_OK) != 0) note(c, path + ": not writable: the door cannot change it");
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string& line = text[i];
    std::string where = path + " line " + std::to_string(i + 1) + ": ";
    if (tooLong[i]) {
      note(c, where + "longer than " + std::to_string(platform::kMaxLineBytes) +
                  " bytes: the door keeps it as it is and matches nothing in it");
      continue;
    }
    std::string_view alias, user;
    if (!splitAliasLine(line, kind, alias, user) || alias.empty() || user.empty()) {
      note(c, where + "does not parse (" + (kind == AliasKind::In ? "alias,user" : "user,alias") +
                  " wanted): \"" + line + "\"");
      continue;
    }
    std::size_t comma = line.find(',');
    if ((comma > 0 && platform::isBlank(line[comma - 1])) ||
        (comma + 1 < line.size() && platform::isBlank(line[comma + 1])))
      note(c, where + "blanks around the comma: \"" + line + "\"");
    lines.push_back({static_cast<int>(i + 1), std::string(alias), std::string(user)});
  }
}

// Groups line numbers by a field, compared as the door compares names.
std::map<std::string, std::vector<int>> byField(const std::vector<AliasLine>& lines, bool aliasField) {
  std::map<std::string, std::vector<int>> groups;
  for (const AliasLine& l : lines) groups[lowered(aliasField ? l.alias : l.user)].push_back(l.number);
  return groups;
}

void checkHeldTwice(BoardCheck& c, const std::string& path, const std::vector<AliasLine>& lines) {
  for (const auto& [alias, numbers] : byField(lines, true))
    if (numbers.size() > 1)
      note(c, path + ": alias \"" + alias + "\" is held " + std::to_string(numbers.size()) +
                  " times (lines " + lineList(numbers) + ")");
}

void checkPerCaller(BoardCheck& c, const std::string& path, const std::vector<AliasLine>& lines,
                    AliasKind kind, int maxIn) {
  std::size_t limit = kind == AliasKind::In ? static_cast<std::size_t>(maxIn < 0 ? 0 : maxIn) : 1;
  for (const auto& [user, numbers] : byField(lines, false)) {
    if (numbers.size() <= limit) continue;
    if (kind == AliasKind::In)
      note(c, path + ": " + user + " holds " + std::to_string(numbers.size()) +
                  " incoming aliases, more than MaxInAliases " + std::to_string(maxIn) + " (lines " +
                  lineList(numbers) + ")");
    else
      note(c, path + ": " + user + " has " + std::to_string(numbers.size()) +
                  " outgoing lines (lines " + lineList(numbers) + ")");
  }
}

// The names retired in TRASH.CAN, lowered; none when it cannot be read.
std::set<std::string> retiredNames(const std::string& trashPath) {
  std::vector<std::string> retired;
  std::set<std::string> names;
  if (platform::readDosLines(trashPath, retired) != platform::Status::Ok) return names;
  for (const std::string& r : retired) names.insert(lowered(r));
  return names;
}

void checkTrashCan(BoardCheck& c, const std::string& trashPath, const std::set<std::string>& names,
                   const std::string& path, const std::vector<AliasLine>& lines) {
  for (const AliasLine& l : lines)
    if (names.count(lowered(l.alias)))
      note(c, path + " line " + std::to_string(l.number) + ": alias \"" + l.alias +
                  "\" is retired in " + trashPath);
}

// Names no caller should hold, whatever TRASH.CAN says: a role name, or one
// a mail program would read as an option.
// A role name retired in TRASH.CAN as well is reported there only.
void checkNameRules(BoardCheck& c, const std::set<std::string>& retired, const std::string& path,
                    const std::vector<AliasLine>& lines) {
  for (const AliasLine& l : lines) {
    const std::string where = path + " line " + std::to_string(l.number) + ": alias \"" + l.alias + "\"";
    if (isRoleName(l.alias) && !retired.count(lowered(l.alias)))
      note(c, where + " is a role name: the board's operators should get its mail");
    if (l.alias.front() == '-' || l.alias.front() == '+') note(c, where + " begins with - or +");
  }
}

// An address has one owner across both files: an alias of `lines` that is
// another caller's alias or default name in the other file routes one
// caller's mail, or replies, to another. A caller's own lines are theirs.
void checkOtherFile(BoardCheck& c, const std::string& path, const std::vector<AliasLine>& lines,
                    const std::string& otherPath, const std::vector<AliasLine>& other, bool aliasesToo) {
  std::map<std::string, std::vector<const AliasLine*>> aliases, users;
  for (const AliasLine& o : other) {
    if (aliasesToo) aliases[lowered(o.alias)].push_back(&o);
    users[lowered(o.user)].push_back(&o);
  }
  for (const AliasLine& l : lines) {
    const std::string name = lowered(l.alias);
    const std::string owner = lowered(l.user);
    const std::string where = path + " line " + std::to_string(l.number) + ": alias \"" + l.alias + "\" of " + l.user;
    for (const AliasLine* o : aliases[name])
      if (lowered(o->user) != owner)
        note(c, where + " is " + o->user + "'s alias in " + otherPath + " line " + std::to_string(o->number));
    if (name != owner && !users[name].empty())
      note(c, where + " is another caller's default name in " + otherPath + " (line " +
                  std::to_string(users[name].front()->number) + ")");
  }
}

// The door's directory is the sysop's: a link there is followed, but what is
// not a file counts as no file, and the sysop should know.
void checkTrashCanFile(BoardCheck& c, const std::string& trashPath) {
  if (platform::pathExists(trashPath) && !isPlainFile(trashPath, true))
    note(c, trashPath + ": not a regular file (" + kindOf(trashPath) + "): the door takes it as empty");
}

void checkDirectory(BoardCheck& c, const std::string& aliasPath) {
  std::string dir = platform::directoryOf(aliasPath);
  if (::access(dir.c_str(), F_OK) == 0 && ::access(dir.c_str(), W_OK | X_OK) != 0)
    note(c, dir + ": directory not writable: the door cannot put its work and lock files there");
}

void checkLeftover(BoardCheck& c, const std::string& path) {
  if (isPlainFile(path, false))
    note(c, path + ": left behind by a door that did not end cleanly (or a door is using it now)");
  else if (platform::pathExists(path))
    note(c, path + ": not a regular file (" + kindOf(path) + "): no door made it; remove it");
}

// Work files of a replacement that never finished: "<file>.<digits>.tmp"
// beside the file.
void addReplacementWork(const std::string& file, std::vector<std::string>& paths) {
  const std::string prefix = platform::baseName(file) + ".";
  const std::string dir = file.substr(0, file.size() - prefix.size() + 1);
  std::error_code ec;
  const std::size_t first = paths.size();
  for (const auto& e : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
    const std::string name = e.path().filename();
    if (platform::isDefaultWorkName(platform::baseName(file), name)) paths.push_back(dir + name);
  }
  std::sort(paths.begin() + static_cast<std::ptrdiff_t>(first), paths.end());
}

void checkLeftovers(BoardCheck& c, const std::string& inPath, const std::string& outPath,
                    const std::string& workDir) {
  // ALIAS.TMP and its lock ALIAS.TMX are the shared work file of older
  // versions; every change now has a work file of its own.
  std::vector<std::string> paths{lockName(inPath), lockName(outPath),
                                 sharedWorkPath(inPath), lockName(sharedWorkPath(inPath)),
                                 sharedWorkPath(outPath), lockName(sharedWorkPath(outPath))};
  for (const std::string& file : {inPath, outPath})
    for (const std::string& work : aliasWorkFiles(file)) paths.push_back(work);
  for (const char* name : {kTrashCanName, "IN.ANS", "IN.ASC", "OUT.ANS", "OUT.ASC", "ALIAS.TMP"})
    paths.push_back(lockName(underDir(workDir, name)));
  paths.push_back(underDir(workDir, "ALIAS.TMP"));
  for (const std::string& file : {inPath, outPath}) addReplacementWork(file, paths);
  // The name a stale lock is taken over through ("<lock>.new").
  for (const std::string& lock : {lockName(inPath), lockName(outPath)}) paths.push_back(lock + ".new");
  std::set<std::string> seen;
  for (const std::string& p : paths)
    if (seen.insert(p).second) checkLeftover(c, p);
}

// The mail system's tables, when the board has them: what they leave out,
// and whether they still match the alias files.
void checkMailMaps(BoardCheck& c, MailMapSettings mail) {
  if (mail.mapsDir.empty()) return;
  mail.withoutLocks = true;
  MailMapTables tables;
  std::string err;
  if (!buildMailMapTables(mail, tables, &err)) {
    note(c, mail.mapsDir + ": the mail tables cannot be made: " + err);
    return;
  }
  for (const MapFinding& f : tables.findings) note(c, f.describe() + " (left out of the mail tables)");
  std::string why;
  if (mailMapsOutOfDate(mail, &why))
    note(c, mail.mapsDir + ": the mail tables are out of date (" + why + "): run velmoset --postfix");
}

// Where the door, started in `startDir`, finds its files.
BoardFiles filesOf(const ReadBack& r, const std::string& startDir) {
  const DoorConfig& config = r.door;
  const kit::Config& s = r.config;
  BoardFiles f;
  // The door works in DoorDir when one is given; relative names are taken
  // from there, as the door would.
  f.workDir = s.doorDir.empty() ? startDir : underDir(startDir, s.doorDir);
  f.aliasIn = underDir(f.workDir, aliasInPath(config));
  f.aliasOut = underDir(f.workDir, aliasOutPath(config));
  f.trashCan = underDir(f.workDir, kTrashCanName);
  f.mail = r.mail;
  setMailMapBoard(f.mail, config, f.aliasIn, f.aliasOut);
  f.mail.mapsDir = underDir(f.workDir, r.mail.mapsDir);
  return f;
}

}  // namespace

bool readBoardFiles(const std::string& configName, const std::string& startDir, BoardFiles& files,
                    std::string* err) {
  ReadBack r;
  if (readAsDoor(configName, r) == 0) {
    if (err) *err = configName + ": cannot be opened";
    return false;
  }
  if (r.door.uuPath == kNone) {
    if (err) *err = configName + ": UUPath is missing (or \"none\")";
    return false;
  }
  files = filesOf(r, startDir);
  return true;
}

int checkBoard(BoardCheck& check) {
  check.findings.clear();
  check.notes.clear();
  ReadBack r;
  if (readAsDoor(check.configName, r) == 0) {
    note(check, check.configName + ": cannot be opened");
    return 1;
  }
  checkValues(check, r);
  checkDropFile(check, r);
  checkLeftover(check, lockName(check.configName));
  std::vector<std::string> configWork;
  addReplacementWork(check.configName, configWork);
  for (const std::string& p : configWork) checkLeftover(check, p);
  if (r.door.uuPath != kNone) {
    const BoardFiles f = filesOf(r, check.workDir);
    std::vector<AliasLine> in, out;
    checkAliasFile(check, f.aliasIn, AliasKind::In, r.door.uuPath, in);
    checkAliasFile(check, f.aliasOut, AliasKind::Out, r.door.uuPath, out);
    checkDirectory(check, f.aliasIn);
    checkHeldTwice(check, f.aliasIn, in);
    checkHeldTwice(check, f.aliasOut, out);
    checkTrashCanFile(check, f.trashCan);
    const std::set<std::string> retired = retiredNames(f.trashCan);
    checkTrashCan(check, f.trashCan, retired, f.aliasIn, in);
    checkTrashCan(check, f.trashCan, retired, f.aliasOut, out);
    checkNameRules(check, retired, f.aliasIn, in);
    checkNameRules(check, retired, f.aliasOut, out);
    // A name that is an alias in both files is reported once, from ALIAS.IN.
    checkOtherFile(check, f.aliasIn, in, f.aliasOut, out, true);
    checkOtherFile(check, f.aliasOut, out, f.aliasIn, in, false);
    checkPerCaller(check, f.aliasIn, in, AliasKind::In, r.door.maxInAliases);
    checkPerCaller(check, f.aliasOut, out, AliasKind::Out, r.door.maxInAliases);
    checkLeftovers(check, f.aliasIn, f.aliasOut, f.workDir);
    checkMailMaps(check, f.mail);
  }
  return check.findings.empty() ? 0 : 1;
}

int runCheck(const std::string& configName) {
  BoardCheck check;
  check.configName = configName;
  int status = checkBoard(check);
  // Findings quote the files' own bytes: nothing in them may drive the
  // sysop's terminal.
  for (const std::string& line : check.findings) std::printf("%s\n", platform::printable(line).c_str());
  for (const std::string& line : check.notes) std::printf("%s\n", platform::printable(line).c_str());
  if (status == 0) std::printf("%s: all well\n", platform::printable(check.configName).c_str());
  std::fflush(stdout);
  return status;
}
