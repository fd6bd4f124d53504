#include "door/mail/mail_maps.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <functional>
#include <vector>

#include "door/alias/alias_file.h"
#include "door/alias/name_rules.h"
#include "door/mail/mail_lock.h"
#include "door/mail/run_command.h"
#include "platform/ascii.h"
#include "platform/atomic_replace.h"
#include "platform/dos_text.h"

namespace velmo {

namespace {

void setErr(std::string* err, const std::string& text) {
  if (err) *err = text;
}

bool sameWord(const std::string& a, const char* b) {
  return platform::uppered(a) == b;
}

// A domain the tables can carry unquoted: letters, digits, "-" and single
// periods inside.
bool usableDomain(std::string_view domain) {
  if (domain.empty() || domain.front() == '.' || domain.back() == '.') return false;
  char previous = 0;
  for (char c : domain) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.';
    if (!ok || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

// BeforeName stands in front of names that already meet the name rule, so
// the address meets it when BeforeName followed by any such name does.
bool usableBeforeName(std::string_view beforeName) {
  return aliasNameFault(platform::lowered(beforeName) + "x") == NameFault::None;
}

// The keys already in a table, kept as the offsets of their lines in the
// table's text: a table of a million lines costs 16 bytes a key here rather
// than a string of its own. Open addressing, at most half full.
class KeyIndex {
 public:
  explicit KeyIndex(const std::string& text) : text_(text) {}

  /// True when `key` is new; it must then be the key of the line that will
  /// start at `offset` of the text.
  bool insert(std::string_view key, std::size_t offset) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = find(key);
    if (slots_[i] != 0) return false;
    slots_[i] = offset + 1;
    ++count_;
    return true;
  }

  bool contains(std::string_view key) const { return !slots_.empty() && slots_[find(key)] != 0; }

 private:
  // A key holds no blank: the first blank of its line ends it.
  std::string_view keyAt(std::size_t offset) const {
    std::string_view rest(text_.data() + offset, text_.size() - offset);
    return rest.substr(0, rest.find(' '));
  }

  // The slot holding `key`, or the empty slot where it would go.
  std::size_t find(std::string_view key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = std::hash<std::string_view>()(key) & mask;
    while (slots_[i] != 0 && keyAt(slots_[i] - 1) != key) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<std::size_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = std::hash<std::string_view>()(keyAt(slot - 1)) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  const std::string& text_;
  std::vector<std::size_t> slots_;
  std::size_t count_ = 0;
};

// Every user field of both alias files, lowered: an alias equal to another
// caller's default name would take that caller's mail (or let mail pass as
// the caller's), so the door refuses such a name, and the tables leave out a
// hand-edited line that holds one.
class UserNames {
 public:
  void add(std::string_view user) {
    std::string name = platform::lowered(user);
    if (name.empty() || name.find(' ') != std::string::npos) return;  // never an alias
    if (index_.insert(name, names_.size())) {
      names_ += name;
      names_ += ' ';
    }
  }
  bool contains(std::string_view name) const { return index_.contains(name); }

 private:
  std::string names_;
  KeyIndex index_{names_};
};

// One alias file read into one table: "KEY VALUE" lines, the key being the
// alias address in ALIAS.IN and the default address in ALIAS.OUT.
class TableWriter {
 public:
  TableWriter(const MailMapSettings& settings, AliasKind kind, const UserNames& users,
              std::string& text, long& lines, std::vector<MapFinding>& findings)
      : settings_(settings), kind_(kind), users_(users), text_(text), lines_(lines),
        findings_(findings), keys_(text) {}

  void add(std::string_view line, long number) {
    if (platform::trimBlanks(line).empty()) return;  // a blank line maps nothing
    std::string_view aliasField, userField;
    if (!splitAliasLine(line, kind_, aliasField, userField)) return refuse(line, number, MapFault::NoComma);
    const std::string alias = platform::lowered(aliasField);
    const std::string user = platform::lowered(userField);
    if (aliasNameFault(alias) != NameFault::None) return refuse(line, number, MapFault::BadAlias);
    if (aliasNameFault(user) != NameFault::None) return refuse(line, number, MapFault::BadUser);
    if (alias != user && users_.contains(alias)) return refuse(line, number, MapFault::TakenName);
    const std::string aliasAddress = address(alias), userAddress = address(user);
    const std::string& key = kind_ == AliasKind::In ? aliasAddress : userAddress;
    const std::string& value = kind_ == AliasKind::In ? userAddress : aliasAddress;
    if (!keys_.insert(key, text_.size())) return refuse(line, number, MapFault::DoubleKey);
    text_ += key;
    text_ += ' ';
    text_ += value;
    text_ += '\n';
    ++lines_;
  }

 private:
  std::string address(const std::string& name) const {
    return settings_.beforeName + name + "@" + settings_.domain;
  }

  void refuse(std::string_view line, long number, MapFault fault) {
    findings_.push_back({kind_ == AliasKind::In ? settings_.aliasIn : settings_.aliasOut, number,
                         fault, std::string(line)});
  }

  const MailMapSettings& settings_;
  AliasKind kind_;
  const UserNames& users_;
  std::string& text_;
  long& lines_;
  std::vector<MapFinding>& findings_;
  KeyIndex keys_;
};

// Streams the lines of an alias file to `each(line, number)`.
template <typename Each>
bool readLines(const std::string& path, Each each, std::string* err) {
  platform::DosLineReader reader;
  platform::Status status = reader.open(path);
  if (status != platform::Status::Ok) {
    setErr(err, path + (status == platform::Status::NotFound ? ": no such file" : ": cannot be read"));
    return false;
  }
  std::string_view line;
  long number = 0;
  while (reader.next(line)) each(line, ++number);
  if (reader.failed()) {
    setErr(err, path + ": read error");
    return false;
  }
  return true;
}

bool readUsers(const std::string& path, AliasKind kind, UserNames& users, std::string* err) {
  return readLines(
      path,
      [&](std::string_view line, long) {
        std::string_view alias, user;
        if (splitAliasLine(line, kind, alias, user)) users.add(user);
      },
      err);
}

bool readInto(const std::string& path, TableWriter& writer, std::string* err) {
  return readLines(path, [&](std::string_view line, long number) { writer.add(line, number); }, err);
}

bool writeTable(const std::string& path, const std::string& text, std::string* err) {
  platform::AtomicFile out;
  std::string why;
  if (!out.begin(path, path + ".tmp", &why) || !out.write(text) || !out.commit(&why)) {
    out.abort();
    setErr(err, path + ": " + why);
    return false;
  }
  if (::chmod(path.c_str(), 0644) != 0) {
    setErr(err, path + ": chmod: " + strerror(errno));
    return false;
  }
  return true;
}

// The mail system compares a table's modification time in whole seconds: the
// new one must differ from the old one's even when both changes fall into one
// second, so it is set to the later of now and one second after the old.
bool advanceModificationTime(const std::string& db, bool hadOld, const timespec& old,
                             std::string* err) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = now;
  if (hadOld && now.tv_sec <= old.tv_sec) times[1] = {old.tv_sec + 1, 0};
  if (::utimensat(AT_FDCWD, db.c_str(), times, 0) != 0) {
    setErr(err, db + ": setting its time: " + strerror(errno));
    return false;
  }
  return true;
}

bool compileTable(const MailMapSettings& settings, const std::string& path, std::string* err) {
  const std::string db = path + ".db";
  struct stat before {};
  const bool hadOld = ::stat(db.c_str(), &before) == 0;
  std::vector<std::string> argv = splitCommandWords(settings.postmapCommand);
  if (argv.empty()) {
    setErr(err, "PostmapCommand is empty");
    return false;
  }
  argv.push_back("hash:" + path);
  std::string why;
  if (!runCommand(argv, settings.log, &why)) {
    setErr(err, path + ": " + why);
    return false;
  }
  if (::chmod(db.c_str(), 0644) != 0) {
    setErr(err, db + ": " + strerror(errno));
    return false;
  }
  return advanceModificationTime(db, hadOld, before.st_mtim, err);
}

bool older(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

const char* faultText(MapFault fault) {
  switch (fault) {
    case MapFault::NoComma: return "no comma, left out";
    case MapFault::BadAlias: return "the alias is not a usable name, left out";
    case MapFault::BadUser: return "the user is not a usable name, left out";
    case MapFault::DoubleKey: return "an earlier line maps the same address, left out";
    case MapFault::TakenName: return "the alias is another caller's default name, left out";
  }
  return "left out";
}

}  // namespace

void setMailMapAliasPaths(MailMapSettings& settings, const std::string& uuPath) {
  DoorConfig config;
  config.uuPath = uuPath;
  settings.aliasIn = aliasInPath(config);
  settings.aliasOut = aliasOutPath(config);
}

void setMailMapBoard(MailMapSettings& settings, const DoorConfig& config, const std::string& aliasIn,
                     const std::string& aliasOut) {
  settings.aliasIn = aliasIn;
  settings.aliasOut = aliasOut;
  settings.beforeName = config.beforeName;
  settings.domain = config.domain;
}

bool mailMapKeyword(MailMapSettings& settings, const std::string& keyword,
                    const std::string& value) {
  if (sameWord(keyword, "POSTFIXMAPS")) {
    settings.mapsDir = value;
    if (!value.empty() && value.back() != '/') settings.mapsDir += '/';
    return true;
  }
  if (sameWord(keyword, "POSTMAPCOMMAND")) {
    settings.postmapCommand = value;
    return true;
  }
  return false;
}

std::string MapFinding::describe() const {
  return file + " line " + std::to_string(line) + ": " + faultText(fault) + ": " + text;
}

std::string virtualMapPath(const MailMapSettings& settings) { return settings.mapsDir + "virtual"; }

std::string canonicalMapPath(const MailMapSettings& settings) {
  return settings.mapsDir + "sender_canonical";
}

bool buildMailMapTables(const MailMapSettings& settings, MailMapTables& tables, std::string* err) {
  tables = MailMapTables();
  if (!usableDomain(settings.domain)) {
    setErr(err, "Domain \"" + settings.domain + "\" cannot be part of an address");
    return false;
  }
  if (!usableBeforeName(settings.beforeName)) {
    setErr(err, "BeforeName \"" + settings.beforeName + "\" cannot be part of an address");
    return false;
  }
  UserNames users;
  TableWriter in(settings, AliasKind::In, users, tables.virtualText, tables.virtualLines,
                 tables.findings);
  TableWriter out(settings, AliasKind::Out, users, tables.canonicalText, tables.canonicalLines,
                  tables.findings);
  // Both files are held at once, so the two tables show one moment: no
  // change of either file falls between their readings.
  if (!settings.withoutLocks) {
    if (!takeMailLock(settings.aliasIn)) {
      setErr(err, settings.aliasIn + ": the alias files are busy right now");
      return false;
    }
    if (!takeMailLock(settings.aliasOut)) {
      dropMailLock(settings.aliasIn);
      setErr(err, settings.aliasOut + ": the alias files are busy right now");
      return false;
    }
  }
  // The callers' names first, from both files, then the tables.
  bool ok = readUsers(settings.aliasIn, AliasKind::In, users, err) &&
            readUsers(settings.aliasOut, AliasKind::Out, users, err) &&
            readInto(settings.aliasIn, in, err) && readInto(settings.aliasOut, out, err);
  if (!settings.withoutLocks) {
    dropMailLock(settings.aliasOut);
    dropMailLock(settings.aliasIn);
  }
  if (!ok) tables = MailMapTables();
  return ok;
}

bool rebuildMailMaps(const MailMapSettings& settings, MailMapReport* report, std::string* err) {
  if (report) *report = MailMapReport();
  if (settings.mapsDir.empty()) {
    setErr(err, "no maps directory (PostfixMaps) is set");
    return false;
  }
  // One node at a time: two compilers writing one .db would spoil it.
  const std::string guard = settings.mapsDir + kMailMapsGuard;
  if (!takeMailLock(guard)) {
    setErr(err, guard + ": another node is rebuilding the tables right now");
    return false;
  }
  MailMapTables tables;
  bool ok = buildMailMapTables(settings, tables, err);
  if (ok && settings.log)
    for (const MapFinding& f : tables.findings) settings.log(f.describe());
  const std::string virtualPath = virtualMapPath(settings), canonicalPath = canonicalMapPath(settings);
  ok = ok && writeTable(virtualPath, tables.virtualText, err) &&
       writeTable(canonicalPath, tables.canonicalText, err) &&
       compileTable(settings, virtualPath, err) && compileTable(settings, canonicalPath, err);
  dropMailLock(guard);
  if (report) {
    report->findings = std::move(tables.findings);
    report->virtualLines = tables.virtualLines;
    report->canonicalLines = tables.canonicalLines;
  }
  return ok;
}

bool mailMapsOutOfDate(const MailMapSettings& settings, std::string* why) {
  if (settings.mapsDir.empty()) return false;
  struct stat in {}, out {};
  if (::stat(settings.aliasIn.c_str(), &in) != 0) {
    setErr(why, settings.aliasIn + " cannot be read");
    return true;
  }
  if (::stat(settings.aliasOut.c_str(), &out) != 0) {
    setErr(why, settings.aliasOut + " cannot be read");
    return true;
  }
  const timespec newest = older(in.st_mtim, out.st_mtim) ? out.st_mtim : in.st_mtim;
  for (const std::string& text : {virtualMapPath(settings), canonicalMapPath(settings)}) {
    struct stat t {}, d {};
    if (::stat(text.c_str(), &t) != 0) {
      setErr(why, text + " is missing");
      return true;
    }
    if (::stat((text + ".db").c_str(), &d) != 0) {
      setErr(why, text + ".db is missing");
      return true;
    }
    if (older(t.st_mtim, newest)) {
      setErr(why, text + " is older than the alias files");
      return true;
    }
    if (older(d.st_mtim, t.st_mtim)) {
      setErr(why, text + ".db is older than " + text);
      return true;
    }
  }
  return false;
}

}  // namespace velmo
