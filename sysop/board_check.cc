#include "sysop/board_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "door/alias/alias_file.h"
#include "door/alias/name_rules.h"
#include "door/alias/rulebook.h"
#include "door/alias/trash_can.h"
#include "door/core/door_config.h"
#include "door/mail/mail_maps.h"
#include "door/mail/synchronet_aliases.h"
#include "kit/config/config_reader.h"
#include "kit/drop/drop_file.h"
#include "kit/drop/drop_lines.h"
#include "kit/session/kit_log.h"
#include "platform/ascii.h"
#include "platform/atomic_replace.h"
#include "platform/directory.h"
#include "platform/dos_text.h"
#include "platform/exclusive_create.h"
#include "platform/paths.h"
#include "platform/printable.h"
#include "platform/unique_fd.h"
#include "sysop/json_text.h"

using namespace velmo;

namespace {

// The configuration as the door ends up with it, and the raw values that the
// door's own record no longer shows.
struct ReadBack {
  DoorConfig door;
  MailMapSettings mail;
  kit::Config config;  ///< what the kit's reader made of the file
  /// Each registered keyword's last value as written, in the order first met.
  std::vector<std::pair<const kit::Keyword*, std::string>> written;
};

// One parsed line of an alias file.
struct AliasLine {
  int number = 0;
  std::string alias, user;
  std::string text;  ///< the line as read, for the rulebook's reading of it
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
// from the same presets the door starts with. False when it cannot be opened.
bool readAsDoor(const std::string& configName, ReadBack& r) {
  r.door.configName = configName;
  auto handler = [&r](const std::string& keyword, const std::string& value, kit::Config& config) {
    handleConfigKeyword(r.door, keyword, value, config);
    mailMapKeyword(r.mail, keyword, value);
    const kit::Keyword* k = kit::findKeyword(keyword);
    if (!k) return;
    // As in the door, a keyword given twice counts with its later value.
    auto it = std::find_if(r.written.begin(), r.written.end(), [k](const auto& w) { return w.first == k; });
    if (it == r.written.end())
      r.written.emplace_back(k, value);
    else
      it->second = value;
  };
  kit::ConfigFile file = kit::readConfiguration(configName, handler);
  r.config = file.config;
  return file.found;
}

void checkValues(BoardCheck& c, const ReadBack& r) {
  const std::string& n = c.configName;
  const DoorConfig& d = r.door;
  const ConfigFaults f = configurationFaults(d);
  if (f.domainMissing) note(c, n + ": Domain is missing (or \"none\"): the door will not start");
  if (f.uuPathMissing) note(c, n + ": UUPath is missing (or \"none\"): the door will not start");
  if (d.domain.empty()) note(c, n + ": Domain is empty: every address would end in \"@\"");
  // Every value the registry's rules refuse or change, by the same checks.
  for (const auto& [keyword, value] : r.written) {
    const std::string name(keyword->name);
    const std::string limit = std::to_string(kit::longestValue(keyword->rule));
    switch (kit::judgeValue(keyword->rule, value)) {
      case kit::ValueVerdict::TooLong:
        note(c, n + ": " + name + " is longer than " + limit + " characters: the door will not start");
        break;
      case kit::ValueVerdict::Cut:
        note(c, n + ": " + name + " is longer than " + limit + " characters: the door cuts it");
        break;
      case kit::ValueVerdict::OutOfRange:
        note(c, n + ": " + name + " " + std::to_string(kit::doorInteger(value)) + " is outside 1 to " +
                    std::to_string(kit::kMaxCount) + ": the door takes " + std::to_string(kit::countValue(value)));
        break;
      // Only the mail tables need an address-shaped Domain and BeforeName;
      // their own check says so when the board keeps them.
      case kit::ValueVerdict::NotUsable:
      case kit::ValueVerdict::Taken: break;
    }
  }
}

// True when `found` is the drop-file location itself or a file directly in it.
bool atLocation(const std::string& found, std::string location) {
  while (location.size() > 1 && location.back() == '/') location.pop_back();
  if (found == location) return true;
  std::string dir = platform::directoryOf(found);
  return dir == location;
}

// The current directory moved to the board's for as long as it lives, and
// back after: the drop-file search looks in the current directory, as the
// door started in the board's directory does, and relative locations in the
// configuration are the door's, taken from there.
class InBoardDirectory {
 public:
  explicit InBoardDirectory(const std::string& dir) {
    if (dir.empty()) return;
    // O_PATH: the way back needs no read permission on the directory the
    // sysop runs this from.
    back_.reset(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!back_ || ::chdir(dir.c_str()) != 0) {
      back_.reset();
      entered_ = false;
    }
  }
  ~InBoardDirectory() {
    if (back_) (void)!::fchdir(back_.get());
  }
  InBoardDirectory(const InBoardDirectory&) = delete;
  InBoardDirectory& operator=(const InBoardDirectory&) = delete;

  /// False when the current directory could not be moved: a search now
  /// would look in the wrong one.
  bool entered() const { return entered_; }

 private:
  platform::UniqueFd back_;
  bool entered_ = true;
};

// Whether the board can write a drop file at `location` when a caller comes:
// a directory that exists, or a drop file's own name in a directory that
// exists (the board may empty or remove the file between calls).
bool locationExists(const std::string& location) {
  if (platform::pathExists(location)) return true;
  if (location.back() == '/' || !kit::dropLayoutOf(location)) return false;
  return platform::pathExists(platform::directoryOf(location));
}

void checkDropFile(BoardCheck& c, const ReadBack& r) {
  const kit::Config& s = r.config;
  if (s.localMode) return;
  if (r.door.useEnv && !std::getenv("PCBDIR"))
    note(c, c.configName + ": USEENV is set but PCBDIR is not: run the check with a node's environment");
  const InBoardDirectory inBoard(c.workDir);
  if (!inBoard.entered()) {
    note(c, c.workDir + ": the check cannot change to this directory: the drop file is not looked for");
    return;
  }
  // A readable custom drop file is taken before any search.
  if (!s.customFileName.empty() && ::access(s.customFileName.c_str(), R_OK) == 0) return;
  std::string searched;
  std::vector<std::string> future;
  std::string found = kit::findDropFile(s, &searched, &future);
  // A file from the future was not written for this call, or is planted.
  for (const std::string& line : future) note(c, c.configName + ": " + line);
  // Between calls a board has no drop file: that is no fault, as long as the
  // place the board writes it to is there.
  if (found.empty() && (s.bbsDir.empty() || locationExists(s.bbsDir)))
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
    lines.push_back({static_cast<int>(i + 1), std::string(alias), std::string(user), line});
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

// What each name says on its own, judged by the rulebook on the form the
// door stores a name in (lowered): the name rule, a role name, TRASH.CAN.
// One finding per line, for the first rule its alias breaks.
void checkNames(BoardCheck& c, const std::string& trashPath, const RetiredNames& retired,
                const std::string& path, const std::vector<AliasLine>& lines) {
  for (const AliasLine& l : lines) {
    const std::string stored = lowered(l.alias);
    const Refusal why = nameRefusal(stored, retired.holds(stored));
    if (why == Refusal::None) continue;
    const std::string where = path + " line " + std::to_string(l.number) + ": alias ";
    // TRASH.CAN is named by its path: with DoorDir it is not the one beside
    // the configuration. The part of the name rule broken is the stored
    // form's; any other name is quoted as the file holds it.
    if (why == Refusal::Retired)
      note(c, where + "\"" + l.alias + "\" is retired in " + trashPath);
    else
      note(c, where + refusalText(why, why == Refusal::NameRule ? stored : l.alias));
  }
}

// One alias file's parsed lines, and for each name (lowered) the lines that
// hold it as their alias or user field: the only lines the rulebook can
// find a holder of that name in.
struct HeldNames {
  std::string path;
  AliasKind kind = AliasKind::In;
  const std::vector<AliasLine>* lines = nullptr;
  std::map<std::string, std::vector<const AliasLine*>> byName;
};

HeldNames heldNames(const std::string& path, AliasKind kind, const std::vector<AliasLine>& lines) {
  HeldNames held{path, kind, &lines, {}};
  for (const AliasLine& l : lines)
    for (const std::string* field : {&l.alias, &l.user}) {
      std::vector<const AliasLine*>& at = held.byName[lowered(*field)];
      if (at.empty() || at.back() != &l) at.push_back(&l);
    }
  return held;
}

const std::vector<const AliasLine*>& holdersOf(const HeldNames& held, const std::string& name) {
  static const std::vector<const AliasLine*> none;
  auto it = held.byName.find(name);
  return it == held.byName.end() ? none : it->second;
}

// Whether a name that is an alias in both files is reported from this
// file's lines or left to the other file's.
enum class BothFiles { ReportHere, LeaveToOther };

// Who else holds each alias of `own`, as the rulebook judges a claim on it:
// another caller's alias in the other file, another caller's default name in
// either file, the sysop's default name. Each holding line is asked about
// alone, so the finding can name it. An alias held twice in its own file is
// reported with that file (checkHeldTwice).
void checkHolders(BoardCheck& c, const HeldNames& own, const HeldNames& other, const std::string& sysop,
                  BothFiles bothFiles) {
  for (const AliasLine& l : *own.lines) {
    const std::string stored = lowered(l.alias);
    const NameQuery query{stored, l.user};
    const Claim claim{own.kind, stored, l.user, {}, -1};
    const std::string where =
        own.path + " line " + std::to_string(l.number) + ": alias \"" + l.alias + "\" of " + l.user;
    const AliasLine* defaultIn = nullptr;
    const std::string* defaultPath = nullptr;
    for (const AliasLine* o : holdersOf(other, stored)) {
      const Refusal why = holderRefusal(claim, {}, lineUse(o->text, other.kind, query));
      if (why == Refusal::OtherAddress && bothFiles == BothFiles::ReportHere) {
        note(c, where + " is " + o->user + "'s alias in " + other.path + " line " + std::to_string(o->number));
      } else if (why == Refusal::DefaultName && !defaultIn) {
        defaultIn = o;
        defaultPath = &other.path;
      }
    }
    for (const AliasLine* o : holdersOf(own, stored)) {
      if (defaultIn) break;
      if (holderRefusal(claim, lineUse(o->text, own.kind, query), {}) == Refusal::DefaultName) {
        defaultIn = o;
        defaultPath = &own.path;
      }
    }
    if (defaultIn)
      note(c, where + " is another caller's default name in " + *defaultPath + " (line " +
                  std::to_string(defaultIn->number) + ")");
    else if (holderRefusal({own.kind, stored, l.user, sysop, -1}, {}, {}) == Refusal::DefaultName)
      note(c, where + " is the sysop's default address name");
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
  // The names come sorted, so the findings keep one order.
  for (const std::string& name : platform::directoryNames(dir, prefix))
    if (platform::isDefaultWorkName(platform::baseName(file), name)) paths.push_back(dir + name);
}

void checkLeftovers(BoardCheck& c, const std::string& inPath, const std::string& outPath,
                    const std::string& workDir) {
  // ALIAS.TMP and its lock ALIAS.TMX are the shared work file of older
  // versions; every change now has a work file of its own.
  std::vector<std::string> paths{platform::lockName(inPath), platform::lockName(outPath),
                                 sharedWorkPath(inPath), platform::lockName(sharedWorkPath(inPath)),
                                 sharedWorkPath(outPath), platform::lockName(sharedWorkPath(outPath))};
  for (const std::string& file : {inPath, outPath})
    for (const std::string& work : aliasWorkFiles(file)) paths.push_back(work);
  for (const char* name : {kTrashCanName, "IN.ANS", "IN.ASC", "OUT.ANS", "OUT.ASC", "ALIAS.TMP"})
    paths.push_back(platform::lockName(underDir(workDir, name)));
  paths.push_back(underDir(workDir, "ALIAS.TMP"));
  for (const std::string& file : {inPath, outPath}) addReplacementWork(file, paths);
  // The name a stale lock is taken over through ("<lock>.new").
  for (const std::string& lock : {platform::lockName(inPath), platform::lockName(outPath)}) paths.push_back(lock + ".new");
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
  // Whether the tables can be kept at all: the compiler runs and answers,
  // the directory and tables can be replaced by this user, none is stale.
  for (const MailMapProblem& p : mailMapsProblems(mail)) note(c, mail.mapsDir + ": " + p.what + ": " + p.remedy);
}

// The board's own mail server's alias table, when the door keeps it.
void checkBoardAliasTable(BoardCheck& c, MailMapSettings mail) {
  if (mail.synchronetDir.empty()) return;
  mail.withoutLocks = true;
  std::vector<SynchronetProblem> problems;
  std::string err;
  if (!synchronetAliasProblems(mail, problems, &err)) {
    note(c, synchronetAliasPath(mail) + ": cannot be checked: " + err);
    return;
  }
  // Each problem's text names its file and line already.
  for (const SynchronetProblem& p : problems)
    note(c, p.kind == SynchronetProblemKind::LeftOut ? p.text + " (left out of alias.cfg)" : p.text);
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
  // The door opens its log before it changes to DoorDir.
  f.logFile = kit::logFilePath(s, startDir);
  f.mail = r.mail;
  setMailMapBoard(f.mail, config, f.aliasIn, f.aliasOut);
  f.mail.mapsDir = underDir(f.workDir, r.mail.mapsDir);
  if (!r.mail.synchronetDir.empty()) f.mail.synchronetDir = underDir(f.workDir, r.mail.synchronetDir);
  return f;
}

}  // namespace

bool readBoardFiles(const std::string& configName, const std::string& startDir, BoardFiles& files,
                    std::string* err) {
  ReadBack r;
  if (!readAsDoor(configName, r)) {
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

CheckResult checkBoard(BoardCheck& check) {
  check.findings.clear();
  check.notes.clear();
  ReadBack r;
  if (!readAsDoor(check.configName, r)) {
    note(check, check.configName + ": cannot be opened");
    return CheckResult::Findings;
  }
  checkValues(check, r);
  checkDropFile(check, r);
  checkLeftover(check, platform::lockName(check.configName));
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
    // Read once, without its lock: the check only looks.
    const RetiredNames retired(f.trashCan);
    checkNames(check, f.trashCan, retired, f.aliasIn, in);
    checkNames(check, f.trashCan, retired, f.aliasOut, out);
    // The sysop's name is the door's only when the configuration gives it;
    // otherwise each caller's drop file does.
    const std::string sysop = r.config.sysopNameSet ? buildDefaultName(r.config.sysopName) : std::string();
    const HeldNames heldIn = heldNames(f.aliasIn, AliasKind::In, in);
    const HeldNames heldOut = heldNames(f.aliasOut, AliasKind::Out, out);
    // A name that is an alias in both files is reported once, from ALIAS.IN.
    checkHolders(check, heldIn, heldOut, sysop, BothFiles::ReportHere);
    checkHolders(check, heldOut, heldIn, sysop, BothFiles::LeaveToOther);
    checkPerCaller(check, f.aliasIn, in, AliasKind::In, r.door.maxInAliases);
    checkPerCaller(check, f.aliasOut, out, AliasKind::Out, r.door.maxInAliases);
    checkLeftovers(check, f.aliasIn, f.aliasOut, f.workDir);
    checkMailMaps(check, f.mail);
    checkBoardAliasTable(check, f.mail);
  }
  return check.findings.empty() ? CheckResult::AllWell : CheckResult::Findings;
}

std::string boardDirectoryOf(const std::string& configName) {
  // A bare name lies in the current directory; paths keep the form the
  // sysop gave, so that what is reported reads as the sysop wrote it.
  return configName.find('/') == std::string::npos ? std::string() : platform::directoryOf(configName);
}

namespace {

void printJsonList(const char* member, const std::vector<std::string>& lines, const char* after) {
  std::printf("  \"%s\": [", member);
  for (std::size_t i = 0; i < lines.size(); ++i)
    std::printf("%s\n    %s", i ? "," : "", jsonText(lines[i]).c_str());
  std::printf("%s]%s\n", lines.empty() ? "" : "\n  ", after);
}

}  // namespace

int runCheck(const std::string& configName, ReportForm form) {
  BoardCheck check;
  check.configName = configName;
  check.workDir = boardDirectoryOf(configName);
  const CheckResult result = checkBoard(check);
  const int status = result == CheckResult::AllWell ? kStatusDone : kStatusFault;
  if (form == ReportForm::Json) {
    // For monitoring: the same findings, and the status the command ends with.
    std::printf("{\n  \"config\": %s,\n  \"status\": %d,\n  \"allWell\": %s,\n", jsonText(configName).c_str(),
                status, result == CheckResult::AllWell ? "true" : "false");
    printJsonList("findings", check.findings, ",");
    printJsonList("notes", check.notes, "");
    std::printf("}\n");
    std::fflush(stdout);
    return status;
  }
  // Findings quote the files' own bytes: nothing in them may drive the
  // sysop's terminal.
  for (const std::string& line : check.findings) std::printf("%s\n", platform::printable(line).c_str());
  for (const std::string& line : check.notes) std::printf("%s\n", platform::printable(line).c_str());
  if (result == CheckResult::AllWell)
    std::printf("%s: all well\n", platform::printable(check.configName).c_str());
  std::fflush(stdout);
  return status;
}
