#include "door/mail/postfix_maps.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "door/mail/mail_lock.h"
#include "door/mail/mail_maps.h"
#include "door/mail/run_command.h"
#include "platform/atomic_replace.h"
#include "platform/descriptor_io.h"
#include "platform/sleep.h"
#include "platform/unique_fd.h"

namespace velmo {

namespace {

void setErr(std::string* err, const std::string& text) {
  if (err) *err = text;
}

// A second problem after the first, which `err` holds already.
void addErr(std::string* err, const std::string& text) {
  if (err) *err += (err->empty() ? "" : "; ") + text;
}

// The characters a name part may hold unquoted, besides single periods
// inside (RFC 5322's atext).
bool atomCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos);
}

// A name part made of `pieces` run together is a dot-atom: atext, with single
// periods inside only.
bool dotAtom(std::initializer_list<std::string_view> pieces) {
  char previous = '.';  // as if a period stood before the first character
  for (std::string_view piece : pieces)
    for (char c : piece) {
      if (c == '.' ? previous == '.' : !atomCharacter(c)) return false;
      previous = c;
    }
  return previous != '.';
}

// BeforeName, the name, "@" and the domain, the name part quoted when it must
// be: Postfix looks a name part that is no dot-atom up in its quoted form
// (postmap(1): "the localpart should be enclosed with double quotes if
// required by RFC 5322"), so the bare form would match nothing.
void appendAddress(std::string& out, std::string_view beforeName, std::string_view name,
                   std::string_view domain) {
  if (dotAtom({beforeName, name})) {
    out += beforeName;
    out += name;
  } else {
    out += '"';
    for (std::string_view piece : {beforeName, name})
      for (char c : piece) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
    out += '"';
  }
  out += '@';
  out += domain;
}

// The mailbox of a default name: the form with the name part of its
// address where "%s" stands.
void appendMailbox(std::string& out, std::string_view form, std::string_view beforeName,
                   std::string_view name) {
  const std::size_t at = form.find("%s");
  out += form.substr(0, at);
  out += beforeName;
  out += name;
  out += form.substr(at + 2);
}

// A route's line, "KEY VALUE" and an LF only: postmap would take a CR as part
// of the value.
void appendLine(std::string& out, const MailMapSettings& settings, RouteTable table, std::string_view key,
                std::string_view value) {
  appendAddress(out, settings.beforeName, key, settings.domain);
  out += ' ';
  if (table == RouteTable::Mailbox)
    appendMailbox(out, settings.mailboxForm, settings.beforeName, value);
  else
    appendAddress(out, settings.beforeName, value, settings.domain);
  out += '\n';
}

// The routes of one table, sorted by the name looked up: the order of every
// text the tables are written in.
std::vector<std::uint32_t> sortedRoutes(const MailRoutes& routes, RouteTable table) {
  std::vector<std::uint32_t> order;
  for (std::size_t i = 0; i < routes.size(); ++i)
    if (tableOf(routes[i].kind) == table) order.push_back(static_cast<std::uint32_t>(i));
  std::sort(order.begin(), order.end(),
            [&routes](std::uint32_t a, std::uint32_t b) { return routes[a].key < routes[b].key; });
  return order;
}

// One table's path and which routes it holds.
struct TableFile {
  std::string path;
  RouteTable table;
};

std::vector<TableFile> keptTables(const MailMapSettings& settings) {
  std::vector<TableFile> tables = {{virtualMapPath(settings), RouteTable::Delivery},
                                   {canonicalMapPath(settings), RouteTable::Sending}};
  if (!settings.mailboxForm.empty()) tables.push_back({mailboxMapPath(settings), RouteTable::Mailbox});
  return tables;
}

// Writes one table's text a piece at a time, so that a million lines never
// stand in memory as one text beside the routes.
bool writeTable(const TableFile& table, const MailRoutes& routes, const MailMapSettings& settings,
                std::string* err) {
  constexpr std::size_t kPiece = 64 * 1024;
  const std::string& path = table.path;
  platform::AtomicFile out;
  std::string why;
  bool ok = out.begin(path, path + ".tmp", &why);
  std::string piece;
  piece.reserve(kPiece + 1024);
  for (std::uint32_t i : sortedRoutes(routes, table.table)) {
    if (!ok) break;
    const MailRoute route = routes[i];
    appendLine(piece, settings, table.table, route.key, route.value);
    if (piece.size() >= kPiece) {
      ok = out.write(piece);
      piece.clear();
    }
  }
  ok = ok && out.write(piece) && out.commit(&why);
  if (!ok) {
    out.abort();
    setErr(err, path + ": " + (why.empty() ? "write error" : why));
    return false;
  }
  if (::chmod(path.c_str(), 0644) != 0) {
    setErr(err, path + ": chmod: " + strerror(errno));
    return false;
  }
  return true;
}

// Sets a file's modification time alone (its access time stays).
bool setModificationTime(const std::string& path, const timespec& when) {
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The mail system compares a table's modification time in whole seconds: the
// new one must differ from the old one's even when both changes fall into one
// second, so it is set to the later of now and one second after the old.
bool advanceModificationTime(const std::string& db, bool hadOld, const timespec& old,
                             std::string* err) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const timespec when = hadOld && now.tv_sec <= old.tv_sec ? timespec{old.tv_sec + 1, 0} : now;
  if (!setModificationTime(db, when)) {
    setErr(err, db + ": setting its time: " + strerror(errno));
    return false;
  }
  return true;
}

// The compiler's words with `options` and the table after them: the one
// way every run of it is put together.
Command postmapRun(const MailMapSettings& settings, std::initializer_list<const char*> options,
                   const std::string& path, std::string input, std::string* err) {
  Command command{splitCommandWords(settings.postmapCommand), std::move(input)};
  if (command.argv.empty()) {
    setErr(err, "PostmapCommand is empty");
    return command;
  }
  for (const char* o : options) command.argv.emplace_back(o);
  command.argv.push_back(postfixTableName(settings, path));
  return command;
}

bool runPostmap(const MailMapSettings& settings, const Command& command, const std::string& path,
                std::string* err) {
  if (command.argv.empty()) return false;
  std::string why;
  if (!runCommand(command, settings.log, &why)) {
    setErr(err, path + ": " + why);
    return false;
  }
  return true;
}

// The compiled table's mode, and its time moved on past the old one's.
bool settleCompiled(const std::string& db, bool hadOld, const timespec& old, std::string* err) {
  if (::chmod(db.c_str(), 0644) != 0) {
    setErr(err, db + ": " + strerror(errno));
    return false;
  }
  return advanceModificationTime(db, hadOld, old, err);
}

bool compileTable(const MailMapSettings& settings, const std::string& path, std::string* err) {
  const std::string db = compiledMapPath(settings, path);
  struct stat before {};
  const bool hadOld = ::stat(db.c_str(), &before) == 0;
  const Command command = postmapRun(settings, {}, path, {}, err);
  return runPostmap(settings, command, path, err) && settleCompiled(db, hadOld, before.st_mtim, err);
}

bool older(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A compiled table that an update left half done: its time is set back to
// the start of time, so that it reads as older than its text to the next
// update (which rebuilds) and to the sysop's check.
bool markStale(const std::string& db, std::string* err) {
  if (setModificationTime(db, {1, 0})) return true;
  setErr(err, db + ": marking it stale: " + strerror(errno));
  return false;
}

// Both the text and its compiled table, with the compiled one no older.
bool tablePresent(const MailMapSettings& settings, const std::string& path) {
  struct stat t {}, d {};
  return ::stat(path.c_str(), &t) == 0 && ::stat(compiledMapPath(settings, path).c_str(), &d) == 0 &&
         !older(d.st_mtim, t.st_mtim);
}

// The name a text line's key stands for: its address's name part without
// the quotes and BeforeName. Every line the door writes has that form.
std::string keyName(std::string_view line, std::string_view beforeName) {
  std::string local;
  if (!line.empty() && line.front() == '"') {
    for (std::size_t i = 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      local += line[i];
    }
  } else {
    const std::string_view key = line.substr(0, line.find(' '));
    local.assign(key.substr(0, key.rfind('@')));
  }
  if (local.compare(0, beforeName.size(), beforeName) == 0) local.erase(0, beforeName.size());
  return local;
}

// A text of the tables, mapped for reading, whose lines are sorted by key.
class SortedText {
 public:
  bool open(const std::string& path, std::string* err) {
    fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      setErr(err, path + ": cannot be read");
      return false;
    }
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ == 0) return true;
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_.get(), 0);
    if (p == MAP_FAILED) {
      setErr(err, path + ": " + strerror(errno));
      return false;
    }
    data_ = static_cast<const char*>(p);
    return true;
  }
  ~SortedText() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }

  std::string_view text() const { return {data_, size_}; }

  // The line starting at `at` (without its LF), `at` a line's start.
  std::string_view lineAt(std::size_t at) const {
    const std::string_view rest = text().substr(at);
    return rest.substr(0, rest.find('\n'));
  }
  // The start of the first line whose key's name is not less than `name`.
  std::size_t lowerBound(std::string_view name, std::string_view beforeName) const {
    std::size_t lo = 0, hi = size_;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      std::size_t start = mid;
      while (start > lo && data_[start - 1] != '\n') --start;
      const std::string_view line = lineAt(start);
      if (keyName(line, beforeName) < name)
        lo = start + line.size() + 1;
      else
        hi = start;
    }
    return std::min(lo, size_);
  }

 private:
  platform::UniqueFd fd_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// One line of a table's text replaced, put in or taken out.
struct TextStep {
  std::size_t at = 0, oldSize = 0;  // the old line's place and size (its LF included); 0 bytes: none
  std::string line;                 // the new line, empty: none
};

// What one table's update does: the text's steps, and the keys to write
// into and remove from the compiled table.
struct TableEdit {
  std::vector<TextStep> steps;  // by place, ascending
  std::size_t oldSize = 0;      // the text's size before
  std::string setInput;         // "KEY VALUE" lines for postmap -i
  std::string removeInput;      // "KEY" lines for postmap -d -
  long keys = 0;
};

// Finds where each of the states' keys stands in `table`'s sorted text and
// what must change there.
bool planTable(const TableFile& table, const std::vector<RouteState>& states, const MailMapSettings& settings,
               TableEdit& edit, std::string* err) {
  SortedText old;
  if (!old.open(table.path, err)) return false;
  edit.oldSize = old.text().size();
  for (const RouteState& st : states) {
    if (st.table != table.table) continue;
    const std::size_t at = old.lowerBound(st.key, settings.beforeName);
    const std::string_view current = at < old.text().size() ? old.lineAt(at) : std::string_view();
    const bool present = !current.empty() && keyName(current, settings.beforeName) == st.key;
    std::string line;
    if (!st.value.empty()) appendLine(line, settings, table.table, st.key, st.value);
    const std::size_t oldSize = present ? std::min(current.size() + 1, old.text().size() - at) : 0;
    if (present && line.size() == current.size() + 1 && std::string_view(line).substr(0, current.size()) == current)
      continue;  // as it was
    if (!present && line.empty()) continue;  // nothing was there, nothing goes there
    if (!line.empty()) {
      edit.setInput += line;
    } else {
      edit.removeInput += current.substr(0, current.find(' '));
      edit.removeInput += '\n';
    }
    edit.steps.push_back({at, oldSize, std::move(line)});
    ++edit.keys;
  }
  return true;
}

// Moves `size` bytes of the file from `from` to `to` (the two may overlap),
// a chunk at a time: from the front when moving towards the start, from the
// back when moving towards the end, so that no byte is overwritten before it
// has moved.
bool moveBytes(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t size) {
  constexpr std::uint64_t kChunk = 1 << 20;
  static thread_local std::vector<char> buf(kChunk);
  const bool backwards = to > from;
  std::uint64_t done = 0;
  while (done < size) {
    const std::uint64_t n = std::min(kChunk, size - done);
    const std::uint64_t offset = backwards ? size - done - n : done;
    if (::pread(fd, buf.data(), n, static_cast<off_t>(from + offset)) != static_cast<ssize_t>(n) ||
        ::pwrite(fd, buf.data(), n, static_cast<off_t>(to + offset)) != static_cast<ssize_t>(n))
      return false;
    done += n;
  }
  return true;
}

// Applies the steps to the text in place. The text is made from the alias
// files and read by nobody but the door's own updates: a copy of a million
// lines for every change would cost the caller more than all the rest, so
// only the bytes after the first change move. The caller marks the compiled
// table stale first, so that an update cut short is rebuilt by the next one.
// The spans between steps move left (where the text shrank before them)
// front to back first, then those that move right back to front: no span is
// overwritten before it has moved, since their new places keep their order.
bool applyInPlace(const std::string& path, const TableEdit& edit, std::string* err) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) {
    setErr(err, path + ": " + strerror(errno));
    return false;
  }
  struct Span {
    std::uint64_t from, size;
    std::int64_t shift;
  };
  std::vector<Span> spans;
  std::vector<std::uint64_t> lineAt;  // each step's new line's place
  std::int64_t shift = 0;
  std::uint64_t from = 0;
  for (const TextStep& step : edit.steps) {
    spans.push_back({from, step.at - from, shift});
    lineAt.push_back(static_cast<std::uint64_t>(static_cast<std::int64_t>(step.at) + shift));
    shift += static_cast<std::int64_t>(step.line.size()) - static_cast<std::int64_t>(step.oldSize);
    from = step.at + step.oldSize;
  }
  spans.push_back({from, edit.oldSize - from, shift});
  const std::uint64_t newSize = static_cast<std::uint64_t>(static_cast<std::int64_t>(edit.oldSize) + shift);
  bool ok = true;
  for (const Span& sp : spans)
    if (ok && sp.shift < 0 && sp.size > 0)
      ok = moveBytes(fd.get(), sp.from, static_cast<std::uint64_t>(static_cast<std::int64_t>(sp.from) + sp.shift),
                     sp.size);
  for (auto sp = spans.rbegin(); ok && sp != spans.rend(); ++sp)
    if (sp->shift > 0 && sp->size > 0)
      ok = moveBytes(fd.get(), sp->from,
                     static_cast<std::uint64_t>(static_cast<std::int64_t>(sp->from) + sp->shift), sp->size);
  for (std::size_t i = 0; ok && i < edit.steps.size(); ++i) {
    const std::string& line = edit.steps[i].line;
    ok = line.empty() || ::pwrite(fd.get(), line.data(), line.size(), static_cast<off_t>(lineAt[i])) ==
                             static_cast<ssize_t>(line.size());
  }
  ok = ok && ::ftruncate(fd.get(), static_cast<off_t>(newSize)) == 0;
  if (!ok) setErr(err, path + ": " + strerror(errno));
  return ok;
}

// The compiled table brought to the text's new lines: the new and changed
// keys written over, the gone ones removed.
bool editCompiled(const TableFile& table, const TableEdit& edit, const MailMapSettings& settings,
                  const timespec& before, std::string* err) {
  const std::string db = compiledMapPath(settings, table.path);
  if (!edit.setInput.empty()) {
    const Command set = postmapRun(settings, {"-i", "-r"}, table.path, edit.setInput, err);
    if (!runPostmap(settings, set, table.path, err)) return false;
  }
  if (!edit.removeInput.empty()) {
    // Every key comes from the text: one the compiled table lacks (postmap
    // -d then ends with status 1) means the two are out of step, and the
    // update fails like any other, for the next one to rebuild.
    const Command remove = postmapRun(settings, {"-d", "-"}, table.path, edit.removeInput, err);
    if (!runPostmap(settings, remove, table.path, err)) return false;
  }
  return settleCompiled(db, true, before, err);
}

// A text and its compiled table touched as current without a change: a
// change that moved no key still leaves them newer than the alias files.
void touchCurrent(const MailMapSettings& settings, const std::string& path) {
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  const std::string db = compiledMapPath(settings, path);
  struct stat d {}, t {};
  if (::stat(db.c_str(), &d) == 0 && ::stat(path.c_str(), &t) == 0 && older(d.st_mtim, t.st_mtim))
    setModificationTime(db, t.st_mtim);
}

// How many lines each table of `routes` has: a mailbox table only with a
// mailbox form.
void countLines(const MailRoutes& routes, const MailMapSettings& settings, long& virtualLines,
                long& canonicalLines, long& mailboxLines) {
  virtualLines = routes.count(RouteKind::Incoming) + routes.count(RouteKind::Reply);
  canonicalLines = routes.count(RouteKind::Outgoing);
  mailboxLines = settings.mailboxForm.empty() ? 0 : routes.count(RouteKind::Mailbox);
}

// The rebuild's work once the maps lock is held.
bool rebuildHeld(const MailMapSettings& settings, MailMapReport* report, std::string* err) {
  MailRoutes routes;
  bool ok = findMailRoutes(settings, routes, err);
  if (ok && settings.log)
    for (const MapFinding& f : routes.findings()) settings.log(f.describe());
  const std::vector<TableFile> tables = keptTables(settings);
  // Every text first: the compiler, the slow part, runs only on a whole set.
  for (const TableFile& table : tables) ok = ok && writeTable(table, routes, settings, err);
  for (const TableFile& table : tables) ok = ok && compileTable(settings, table.path, err);
  if (report) {
    report->rebuilt = true;
    countLines(routes, settings, report->virtualLines, report->canonicalLines, report->mailboxLines);
    report->findings = routes.takeFindings();
  }
  return ok;
}

// The maps directory's own lock, held for a rebuild or an update: one node
// at a time, as two compilers writing one table would spoil it.
class HeldMaps {
 public:
  explicit HeldMaps(const MailMapSettings& settings) : lock_(settings, settings.mapsDir + kMailMapsGuard) {}
  bool taken(std::string* err) const { return lock_.held("writing the tables", err); }

 private:
  MailLock lock_;
};

std::string duePath(const MailMapSettings& settings) { return settings.mapsDir + kMailMapsDue; }

// Leaves the mark that the next update must rebuild.
void leaveDue(const MailMapSettings& settings, std::string* err) {
  const std::string path = duePath(settings);
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) addErr(err, path + ": " + strerror(errno));
}

// Takes the mark away under the tables' lock, before the alias files are
// read: a mark left after this is left for the next update, and one left
// before it was of a change this reading sees. True when a rebuild was due,
// or when the mark cannot be taken away (every update then rebuilds, and
// the sysop's check says why).
bool takeDue(const MailMapSettings& settings) {
  return ::unlink(duePath(settings).c_str()) == 0 || errno != ENOENT;
}

// After an update failed under the lock, with the alias files changed
// already: every compiled table marked stale, so the next update rebuilds
// rather than follow its own keys alone; where a mark cannot be set, the
// rebuild is left due instead.
void oweRebuild(const MailMapSettings& settings, std::string* err) {
  bool marked = true;
  for (const TableFile& table : keptTables(settings)) {
    const std::string db = compiledMapPath(settings, table.path);
    std::string why;
    // A missing table is rebuilt by the next update anyway.
    if (!markStale(db, &why) && ::access(db.c_str(), F_OK) == 0) {
      addErr(err, why);
      marked = false;
    }
  }
  if (!marked) leaveDue(settings, err);
}

// The update's work once the maps lock is held.
bool updateHeld(const MailMapSettings& settings, const LineChanges& changes, MailMapReport* report,
                std::string* err) {
  const bool due = takeDue(settings);
  const std::vector<TableFile> tables = keptTables(settings);
  const bool present = std::all_of(tables.begin(), tables.end(),
                                   [&](const TableFile& t) { return tablePresent(settings, t.path); });
  RouteDelta delta;
  if (present && !due && !findRouteDelta(settings, changes, delta, err)) return false;
  if (!present || due || delta.whole) return rebuildHeld(settings, report, err);
  for (const TableFile& table : tables) {
    TableEdit edit;
    if (!planTable(table, delta.states, settings, edit, err)) return false;
    if (edit.keys == 0) {
      touchCurrent(settings, table.path);
      continue;
    }
    // Stale from here until both the text and the compiled table hold the
    // change: an update cut short anywhere is rebuilt by the next one. The
    // text is not touched unless the mark is set.
    const std::string db = compiledMapPath(settings, table.path);
    struct stat before {};
    if (::stat(db.c_str(), &before) != 0) return rebuildHeld(settings, report, err);
    if (!markStale(db, err) || !applyInPlace(table.path, edit, err) ||
        !editCompiled(table, edit, settings, before.st_mtim, err))
      return false;
    if (report) report->keysChanged += edit.keys;
  }
  return true;
}

bool mapsDirectorySet(const MailMapSettings& settings, std::string* err) {
  if (!settings.mapsDir.empty()) return true;
  setErr(err, "no maps directory (PostfixMaps) is set");
  return false;
}

// Asks the compiler for the text's first key: a problem when it cannot run
// or does not answer with the text's value.
std::optional<MailMapProblem> queryFirstKey(const MailMapSettings& settings, const std::string& text,
                                            const std::string& db, const std::string& program) {
  // A line holds two names of an alias line (at most 64 KiB each) and their
  // address parts: the first is whole within this much of the text.
  constexpr std::size_t kFirstLineAtMost = 1 << 20;
  platform::UniqueFd fd(::open(text.c_str(), O_RDONLY | O_CLOEXEC));
  std::string head;
  if (!fd.valid() || !platform::readToEnd(fd.get(), head, kFirstLineAtMost) || head.empty())
    return std::nullopt;  // an empty table answers nothing
  const std::string_view first = std::string_view(head).substr(0, head.find('\n'));
  const std::size_t blank = first.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  // The caller has found the compiler: the command has its words.
  Command query = postmapRun(settings, {"-q"}, text, {}, nullptr);
  query.argv.insert(query.argv.end() - 1, std::string(first.substr(0, blank)));
  std::string answer, why;
  if (!runCommand(query, [&answer](std::string_view line) { answer.assign(line); }, &why))
    return MailMapProblem{db + ": " + program + " -q fails: " + why + (answer.empty() ? "" : ": " + answer),
                          "check PostmapCommand and the table type, then run velmoset --postfix"};
  if (answer != first.substr(blank + 1))
    return MailMapProblem{db + " does not hold what " + text + " says (" + std::string(first.substr(0, blank)) + ")",
                          "run velmoset --postfix"};
  return std::nullopt;
}

}  // namespace

std::string postfixAddress(std::string_view address) {
  // The domain holds no "@": the last one ends the name part.
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  std::string out;
  appendAddress(out, {}, address.substr(0, at), address.substr(at + 1));
  return out;
}

MailMapTables postfixTables(const MailRoutes& routes, const MailMapSettings& settings) {
  MailMapTables tables;
  for (const TableFile& table : keptTables(settings)) {
    std::string& text = table.table == RouteTable::Delivery  ? tables.virtualText
                        : table.table == RouteTable::Sending ? tables.canonicalText
                                                             : tables.mailboxText;
    for (std::uint32_t i : sortedRoutes(routes, table.table)) {
      const MailRoute route = routes[i];
      appendLine(text, settings, table.table, route.key, route.value);
    }
  }
  tables.findings = routes.findings();
  countLines(routes, settings, tables.virtualLines, tables.canonicalLines, tables.mailboxLines);
  return tables;
}

bool buildMailMapTables(const MailMapSettings& settings, MailMapTables& tables, std::string* err) {
  tables = MailMapTables();
  MailRoutes routes;
  if (!findMailRoutes(settings, routes, err)) return false;
  tables = postfixTables(routes, settings);
  return true;
}

std::string virtualMapPath(const MailMapSettings& settings) { return settings.mapsDir + "virtual"; }

std::string canonicalMapPath(const MailMapSettings& settings) {
  return settings.mapsDir + "sender_canonical";
}

std::string mailboxMapPath(const MailMapSettings& settings) { return settings.mapsDir + "mailboxes"; }

std::string postfixTableName(const MailMapSettings& settings, const std::string& path) {
  return (settings.tableType == PostfixTableType::Lmdb ? "lmdb:" : "hash:") + path;
}

std::string compiledMapPath(const MailMapSettings& settings, const std::string& path) {
  return path + (settings.tableType == PostfixTableType::Lmdb ? ".lmdb" : ".db");
}

std::vector<std::string> keptMapPaths(const MailMapSettings& settings) {
  std::vector<std::string> paths;
  for (const TableFile& t : keptTables(settings)) paths.push_back(t.path);
  return paths;
}

bool rebuildMailMaps(const MailMapSettings& settings, MailMapReport* report, std::string* err) {
  if (report) *report = MailMapReport();
  if (!mapsDirectorySet(settings, err)) return false;
  HeldMaps held(settings);
  if (!held.taken(err)) return false;
  const bool due = takeDue(settings);
  if (rebuildHeld(settings, report, err)) return true;
  if (due) leaveDue(settings, err);  // still owed
  return false;
}

bool updateMailMaps(const MailMapSettings& settings, const LineChanges& changes, MailMapReport* report,
                    std::string* err) {
  if (report) *report = MailMapReport();
  if (!mapsDirectorySet(settings, err)) return false;
  HeldMaps held(settings);
  if (!held.taken(err)) {
    // The node that holds the lock may be anywhere in its own work: a stale
    // mark set now, without the lock, is wiped when it moves a table's time
    // on after it. A file of its own, which only the next reader of the
    // alias files under the lock takes away, keeps the rebuild due.
    leaveDue(settings, err);
    return false;
  }
  if (updateHeld(settings, changes, report, err)) return true;
  oweRebuild(settings, err);
  return false;
}

bool mailMapsOutOfDate(const MailMapSettings& settings, std::string* why) {
  if (settings.mapsDir.empty()) return false;
  if (::access(duePath(settings).c_str(), F_OK) == 0) {
    setErr(why, duePath(settings) + " is there: an update could not be made");
    return true;
  }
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
  for (const std::string& text : keptMapPaths(settings)) {
    const std::string db = compiledMapPath(settings, text);
    struct stat t {}, d {};
    if (::stat(text.c_str(), &t) != 0) {
      setErr(why, text + " is missing");
      return true;
    }
    if (::stat(db.c_str(), &d) != 0) {
      setErr(why, db + " is missing");
      return true;
    }
    if (older(t.st_mtim, newest)) {
      setErr(why, text + " is older than the alias files");
      return true;
    }
    if (older(d.st_mtim, t.st_mtim)) {
      setErr(why, db + " is older than " + text);
      return true;
    }
  }
  return false;
}

std::vector<MailMapProblem> mailMapsProblems(const MailMapSettings& settings) {
  std::vector<MailMapProblem> problems;
  if (settings.mapsDir.empty()) return problems;
  std::string err;
  if (!mailAddressPartsUsable(settings, &err)) {
    problems.push_back({err, "correct the line in the configuration file"});
    return problems;
  }
  const std::vector<std::string> words = splitCommandWords(settings.postmapCommand);
  if (words.empty() || findProgram(words[0]).empty()) {
    problems.push_back({words.empty() ? std::string("PostmapCommand is empty") : "PostmapCommand " + programNotFound(words[0]),
                        "install Postfix (apt-get install postfix" +
                            std::string(settings.tableType == PostfixTableType::Lmdb ? " postfix-lmdb" : "") +
                            ") or name the program with its whole path"});
    return problems;
  }
  struct stat st {};
  if (::stat(settings.mapsDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    problems.push_back({"the maps directory " + settings.mapsDir + " does not exist",
                        "create it, writable by the board's user, then run velmoset --postfix"});
    return problems;
  }
  // Every table is replaced by a rename in the directory, and a compiled
  // one is also written in place by an update.
  if (::access(settings.mapsDir.c_str(), W_OK | X_OK) != 0)
    problems.push_back({"the maps directory " + settings.mapsDir + " cannot be written by this user",
                        "give the board's user write access to it (chown or chmod)"});
  for (const std::string& text : keptMapPaths(settings)) {
    const std::string db = compiledMapPath(settings, text);
    for (const std::string& file : {text, db})
      if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0)
        problems.push_back({file + " cannot be written by this user",
                            "give the board's user write access to it, or remove it and run velmoset --postfix"});
    if (::access(text.c_str(), F_OK) != 0 || ::access(db.c_str(), F_OK) != 0) continue;
    // The compiler asked for the first key of the text, as a reader would:
    // it must run and answer with the text's value. A door may be updating
    // the table this very moment (the check takes no lock): a mismatch is
    // asked once more after a pause before it counts.
    std::optional<MailMapProblem> found;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt > 0) platform::sleepMs(200);
      found = queryFirstKey(settings, text, db, words[0]);
      if (!found) break;
    }
    if (found) problems.push_back(*found);
  }
  std::string why;
  if (mailMapsOutOfDate(settings, &why))
    problems.push_back({"the mail tables are out of date (" + why + ")", "run velmoset --postfix"});
  return problems;
}

}  // namespace velmo
