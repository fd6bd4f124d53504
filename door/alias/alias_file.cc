#include "door/alias/alias_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "door/core/lock.h"
#include "platform/ascii.h"
#include "platform/atomic_replace.h"
#include "platform/cleanup.h"
#include "platform/file_identity.h"
#include "platform/lock_file.h"
#include "platform/dos_text.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace velmo {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

// How the alias files are opened: the directory is shared with the gateway
// and the other nodes (docs/security.md), so a symbolic link put in a file's
// place is refused rather than followed, as a FIFO, device or directory is.
const platform::RegularOpen kSharedRead{O_RDONLY, 0644, false};

using platform::lowerAscii;
using platform::trimBlanks;

// A cheap reject before any split: false when the field that stands at an
// edge of a line, whose outermost byte is `edge`, cannot equal `want` (its
// first byte when `front`, else its last). Blanks at the edge are trimmed off
// the field, so they prove nothing.
[[gnu::always_inline]] inline bool edgeMayMatch(char edge, std::string_view want, bool front) {
  if (want.empty() || edge == ' ' || edge == '\t') return true;
  return lowerAscii(edge) == lowerAscii(front ? want.front() : want.back());
}

// The same for the user field of a line (the last field in ALIAS.IN, the
// first in ALIAS.OUT) and for the alias field.
[[gnu::always_inline]] inline bool userMayBe(std::string_view line, AliasKind kind, std::string_view want) {
  if (line.empty()) return true;
  return kind == AliasKind::In ? edgeMayMatch(line.back(), want, false)
                               : edgeMayMatch(line.front(), want, true);
}

[[gnu::always_inline]] inline bool aliasMayBe(std::string_view line, AliasKind kind, std::string_view want) {
  if (line.empty()) return true;
  return kind == AliasKind::In ? edgeMayMatch(line.front(), want, true)
                               : edgeMayMatch(line.back(), want, false);
}

// lineBelongsTo, inline for the loops that ask it of every line: the edge
// byte rejects most lines before any split.
[[gnu::always_inline]] inline bool ownedBy(std::string_view line, AliasKind kind, std::string_view owner) {
  if (owner.empty() || !userMayBe(line, kind, owner)) return false;
  std::string_view alias, user;
  return splitAliasLine(line, kind, alias, user) && platform::equalsIgnoringCase(user, owner);
}

std::string lineFor(AliasKind kind, const std::string& owner, const std::string& alias) {
  return kind == AliasKind::In ? alias + "," + owner : owner + "," + alias;
}

[[gnu::always_inline]] inline bool nameUsedBy(std::string_view line, const AliasFile& file,
                                              const std::string& name, const std::string& owner,
                                              bool ownAliases) {
  // Most lines are told apart by a byte at their edges, before any split; the
  // rest are split once. This runs for every line of a file of any size.
  const bool aliasMay = aliasMayBe(line, file.kind, name);
  if (!aliasMay && !userMayBe(line, file.kind, name)) return false;
  std::string_view alias, user;
  const bool split = splitAliasLine(line, file.kind, alias, user);
  // A line without a comma belongs to nobody, so it is never the caller's.
  const bool owners = split && !owner.empty() && platform::equalsIgnoringCase(user, owner);
  if (aliasMay && (ownAliases || !owners) &&
      platform::equalsIgnoringCase(split ? alias : aliasField(line, file.kind), name))
    return true;
  return split && !owners && platform::equalsIgnoringCase(user, name);
}

// The sysop's removal of a name whoever holds it.
bool isRemovedAnywhere(std::string_view line, const AliasChange& change) {
  if (!aliasMayBe(line, change.file.kind, change.oldAlias)) return false;
  return platform::equalsIgnoringCase(aliasField(line, change.file.kind), change.oldAlias);
}

[[gnu::always_inline]] inline bool isRemoved(std::string_view line, const AliasChange& change) {
  if (change.anyOwner) return isRemovedAnywhere(line, change);
  if (!ownedBy(line, change.file.kind, change.owner)) return false;
  if (change.add && change.replaceOwned) return true;
  std::string_view alias, user;
  splitAliasLine(line, change.file.kind, alias, user);
  return change.file.kind == AliasKind::In ? platform::equalsIgnoringCase(alias, change.oldAlias)
                                           : alias == change.oldAlias;
}

// The owner's lines among those a reading meets: how many, and (when `keep`
// is given) the aliases of the first `keep->limit` of them.
struct OwnedTally {
  AliasKind kind;
  std::string_view owner;
  OwnedAliases* keep = nullptr;
  int count = 0;
  void meet(std::string_view line) {
    if (!ownedBy(line, kind, owner)) return;
    ++count;
    if (keep && static_cast<int>(keep->aliases.size()) < keep->limit) keep->aliases.emplace_back(aliasField(line, kind));
  }
};

// One line with CR LF, written without building a temporary string.
bool writeLine(platform::AtomicFile& out, std::string_view text) {
  return out.write(text) && out.write("\r\n");
}

// read(2) that retries on EINTR; -1 on an error.
ssize_t readSome(int fd, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Scans the open file for a taken name: Done (free), Used or OpenFailed.
// `owned`, when given, tallies the lines of `owner` (on Done).
AliasResult scanForName(int fd, const AliasFile& file, const std::string& name,
                        const std::string& owner, bool ownAliases, OwnedTally* owned = nullptr) {
  platform::DosLineReader reader;
  reader.attach(fd);
  // A line that holds neither the name nor (when counting) the owner can
  // neither use the name nor be the owner's: such lines are skipped whole,
  // and only the lines around a hit are split and judged.
  const std::string_view needles[] = {name, owner};
  const std::size_t needed = owned && owner != name ? 2 : 1;
  std::string_view line;
  while (reader.skipLinesWithout(std::span(needles, needed)), reader.next(line)) {
    if (nameUsedBy(line, file, name, owner, ownAliases)) return AliasResult::Used;
    if (owned) owned->meet(line);
  }
  return reader.failed() ? AliasResult::OpenFailed : AliasResult::Done;
}

// An addition alone: the file's bytes go over unchanged. The new line starts
// on a line of its own and stands before a Ctrl-Z, which readers take as the
// end of the text; the Ctrl-Z and whatever follows it are kept as they were.
bool copyAddingLine(int fd, const std::string& newLine, platform::AtomicFile& out) {
  const auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
  bool any = false, inserted = false;
  char last = 0;
  auto insert = [&] {
    if (any && last != '\n') out.write("\r\n");
    inserted = true;
    return writeLine(out, newLine);
  };
  ssize_t n;
  while ((n = readSome(fd, buf.get(), kChunk)) > 0) {
    std::string_view chunk(buf.get(), static_cast<std::size_t>(n));
    if (inserted) {
      if (!out.write(chunk)) return false;
      continue;
    }
    std::size_t z = chunk.find(platform::kCtrlZ);
    std::size_t text = z == std::string_view::npos ? chunk.size() : z;
    if (text > 0) {
      if (!out.write(chunk.substr(0, text))) return false;
      last = chunk[text - 1];
      any = true;
    }
    if (z != std::string_view::npos && !(insert() && out.write(chunk.substr(z)))) return false;
  }
  if (n < 0) return false;
  return inserted || insert();
}

// Copies the bytes from the file's first Ctrl-Z to its end unchanged.
bool copyTail(int fd, platform::AtomicFile& out) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  const auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
  bool found = false;
  ssize_t n;
  while ((n = readSome(fd, buf.get(), kChunk)) > 0) {
    std::string_view chunk(buf.get(), static_cast<std::size_t>(n));
    if (!found) {
      std::size_t z = chunk.find(platform::kCtrlZ);
      if (z == std::string_view::npos) continue;
      found = true;
      chunk.remove_prefix(z);
    }
    if (!out.write(chunk)) return false;
  }
  return n == 0;
}

// A removal: the lines are written again with CR LF, without the caller's
// removed lines and without a line equal to the one read just before it.
// Runs of kept lines that already end in CR LF in the read buffer are the
// very bytes to write, and go out as one span each. With `stop`, the change
// is a replacement whose used-name test rides on this reading: a line that
// uses the new name ends the rewrite with Used there, a read error with
// OpenFailed, as the test on a reading of its own would have.
// `kept`, when given, tallies the owner's lines that stay, the new one
// included.
bool rewriteLines(int fd, const AliasChange& change, platform::AtomicFile& out, int& removed,
                  AliasResult* stop, OwnedTally* kept) {
  // A larger buffer than the reads take: its spans go to the file in fewer,
  // longer writes.
  platform::DosLineReader reader(kChunk / 2);
  reader.attach(fd);
  // A line too long belongs to nobody and matches nothing: it goes through
  // piece by piece, byte for byte, and is never held whole.
  reader.passLongLines(true);
  std::string_view line, previous;
  std::string held;  // the previous line when a read may overwrite its bytes
  bool havePrevious = false, previousInBuffer = false;
  const char* span = nullptr;
  std::size_t spanLen = 0;
  auto flushSpan = [&] {
    bool ok = spanLen == 0 || out.write(std::string_view(span, spanLen));
    spanLen = 0;
    return ok;
  };
  const bool noCase = change.file.kind == AliasKind::In;
  for (;;) {
    if (!reader.nextIsBuffered()) {
      if (!flushSpan()) return false;
      if (previousInBuffer) {
        held.assign(previous);
        previous = held;
        previousInBuffer = false;
      }
    }
    bool hadBreak = true;
    if (!reader.next(line, &hadBreak)) break;
    if (reader.lastLineTooLong()) {
      if (!flushSpan() || !out.write(line)) return false;
      if (reader.longLineEnded() && !hadBreak && !out.write("\r\n")) return false;
      havePrevious = previousInBuffer = false;
      continue;
    }
    if (stop && nameUsedBy(line, change.file, change.newAlias, change.owner, true)) {
      *stop = AliasResult::Used;
      return false;
    }
    // Neighbours mostly differ in their last byte: compared first, inline.
    bool repeat = havePrevious && line.size() == previous.size() &&
                  (noCase ? platform::equalsIgnoringCase(line, previous)
                          : line.empty() || (line.back() == previous.back() && line == previous));
    const bool dropped = !repeat && isRemoved(line, change);
    if (dropped) ++removed;
    if (!repeat && !dropped) {
      if (kept) kept->meet(line);
      if (!reader.lastLineIsCrLf()) {
        if (!flushSpan() || !writeLine(out, line)) return false;
      } else if (spanLen > 0 && span + spanLen == line.data()) {
        spanLen += line.size() + 2;
      } else {
        if (!flushSpan()) return false;
        span = line.data();
        spanLen = line.size() + 2;
      }
    }
    previousInBuffer = reader.lastLineInBuffer();
    if (previousInBuffer) {
      previous = line;
    } else {
      held.assign(line);
      previous = held;
    }
    havePrevious = true;
  }
  if (stop && reader.failed()) *stop = AliasResult::OpenFailed;
  if (!flushSpan() || reader.failed()) return false;
  if (change.add) {
    const std::string added = lineFor(change.file.kind, change.owner, change.newAlias);
    if (!writeLine(out, added)) return false;
    if (kept) kept->meet(added);
  }
  return !reader.stoppedAtCtrlZ() || copyTail(fd, out);
}

// The name part of the alias file and the start of its work files' names.
std::string workPrefix(const std::string& aliasPath) { return platform::baseName(aliasPath) + ".TMP."; }

// `name` in the alias file's directory, written as the alias file's path is.
std::string besideAlias(const std::string& aliasPath, const std::string& name) {
  const std::size_t slash = aliasPath.rfind('/');
  return slash == std::string::npos ? name : aliasPath.substr(0, slash + 1) + name;
}

// This process's work file name for the alias file (without the directory).
std::string ownWorkName(const std::string& aliasPath) {
  return workPrefix(aliasPath) + platform::hostNameInFileNames() + "." + std::to_string(::getpid());
}

// The names of the alias file's work files in its directory, sorted.
std::vector<std::string> workNames(const std::string& aliasPath) {
  std::vector<std::string> names;
  const std::string prefix = workPrefix(aliasPath);
  DIR* dir = ::opendir(platform::directoryOf(aliasPath).c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir))
    if (std::string_view(e->d_name).starts_with(prefix) && e->d_name[prefix.size()] != 0)
      names.emplace_back(e->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The work file is deleted when the program ends in the middle of a change (a
// signal, the kit's exit), while it is still the one this change made.
class WorkFileAtExit {
 public:
  explicit WorkFileAtExit(const std::string& path)
      : handle_(platform::removeAtExit(path, platform::identityOf(path.c_str()))) {}
  ~WorkFileAtExit() { platform::forgetRemoval(handle_); }
  WorkFileAtExit(const WorkFileAtExit&) = delete;
  WorkFileAtExit& operator=(const WorkFileAtExit&) = delete;

 private:
  int handle_;
};

// True while `path` names the file described by `st` (the one we read).
bool sameFileAt(const std::string& path, const struct stat& st) {
  struct stat now;
  return ::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

enum class Attempt { Finished, Retry };

// What one try of a change gives back.
struct ChangeOutcome {
  AliasResult result = AliasResult::OpenFailed;
  int removed = 0;
  OwnedAliases* owned = nullptr;  ///< filled on Done, when given
};

// One try of changeAliasFile, with the alias file's lock already taken. A
// replacement tests the new name on its rewrite's own reading; `nameFree`
// says this hold of the lock has already read the whole file and found the
// name free and no line of the owner's, so all that is left is the addition.
Attempt changeOnce(const AliasChange& change, bool locked, ChangeOutcome& done, bool nameFree = false) {
  const std::string& path = change.file.path;
  AliasResult& result = done.result;
  done.removed = 0;
  if (done.owned) done.owned->aliases.clear();
  // Before the read: a displaced writer's rename either lands before it (and
  // is read) or finds its work file gone.
  sweepOtherWorkFiles(path);
  platform::UniqueFd fd;
  struct stat st;
  result = AliasResult::OpenFailed;
  if (platform::openRegularFile(path, fd, &st, kSharedRead) != platform::Status::Ok) return Attempt::Finished;
  // Every decision is made on the file as read here, under the lock, never
  // on what the caller was shown before: another node (or the same caller on
  // another node) may have changed it since.
  OwnedTally found{change.file.kind, change.owner, done.owned};
  // Without a limit to count against, a replacement rewrites the file (when
  // the caller holds a line in it) in the same pass that tests the name.
  const bool oneReading =
      !nameFree && change.add && change.ownedLimit < 0 && (change.remove || change.replaceOwned);
  const bool counting = change.add && (change.replaceOwned || change.ownedLimit >= 0 || done.owned);
  if (change.add && !oneReading && !nameFree) {
    result = scanForName(fd.get(), change.file, change.newAlias, change.owner, true,
                         counting ? &found : nullptr);
    if (result != AliasResult::Done) return Attempt::Finished;
    if (change.ownedLimit >= 0 && found.count >= change.ownedLimit) {
      result = AliasResult::Full;
      return Attempt::Finished;
    }
    result = AliasResult::OpenFailed;
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return Attempt::Finished;
  }
  const bool rewrite = change.remove || oneReading || (change.add && change.replaceOwned && found.count > 0);
  const std::string work = aliasWorkPath(path);
  platform::AtomicFile out;
  result = AliasResult::WriteFailed;
  if (!out.begin(path, work)) return Attempt::Finished;
  WorkFileAtExit removedAtExit(work);
  AliasResult stop = AliasResult::Done;
  bool written;
  if (rewrite) {
    // What stays of the owner is tallied as the lines go out again.
    if (done.owned) done.owned->aliases.clear();
    OwnedTally kept{change.file.kind, change.owner, done.owned};
    written = rewriteLines(fd.get(), change, out, done.removed, oneReading ? &stop : nullptr,
                           done.owned ? &kept : nullptr);
  } else {
    // The bytes go over unchanged: the owner's lines are those the scan
    // found, and the new one after them.
    const std::string added = lineFor(change.file.kind, change.owner, change.newAlias);
    written = copyAddingLine(fd.get(), added, out);
    if (done.owned) found.meet(added);
  }
  if (!written) {
    out.abort();
    if (stop != AliasResult::Done) result = stop;
    return Attempt::Finished;
  }
  if (change.anyOwner && !change.add && done.removed == 0) {
    // The sysop's removal leaves a file that does not hold the name as it
    // is, byte for byte (a rewrite would also write every line end as CR LF
    // and merge repeated lines).
    out.abort();
    result = AliasResult::Done;
    return Attempt::Finished;
  }
  if (oneReading && !change.remove && done.removed == 0) {
    // No line of the caller's to replace: a plain addition, whose bytes go
    // over unchanged, made in the same hold of the lock (the reading just
    // made found the name free).
    out.abort();
    return changeOnce(change, locked, done, true);
  }
  // Asked after the flush and the close, the slow steps: a node stalled in
  // them past another node's waits finds its lock taken over (or the
  // file replaced) here, and its content, based on an old read, must not
  // replace the newer file. A node stalled after this check finds its work
  // file swept by the node that took over, and its rename fails.
  // Without a lock to keep (a directory or the like squats on its name, or
  // the directory allows none), the file read must still be the one there.
  auto stillOurs = [&] { return (!locked || lockStillHeld(path)) && sameFileAt(path, st); };
  if (!out.commit(nullptr, stillOurs)) return Attempt::Retry;
  result = AliasResult::Done;
  return Attempt::Finished;
}

}  // namespace

std::string aliasWorkPath(const std::string& aliasPath) {
  return besideAlias(aliasPath, ownWorkName(aliasPath));
}

std::string sharedWorkPath(const std::string& aliasPath) {
  return platform::directoryOf(aliasPath) + "/ALIAS.TMP";
}

std::vector<std::string> aliasWorkFiles(const std::string& aliasPath) {
  std::vector<std::string> paths;
  for (const std::string& name : workNames(aliasPath)) paths.push_back(besideAlias(aliasPath, name));
  return paths;
}

int sweepOtherWorkFiles(const std::string& aliasPath) {
  // Without the lock (another node took it over, or it could not be made)
  // the other work files may be the holder's own.
  if (!lockStillHeld(aliasPath)) return 0;
  const std::string own = ownWorkName(aliasPath);
  int swept = 0;
  for (const std::string& name : workNames(aliasPath)) {
    const std::string path = besideAlias(aliasPath, name);
    struct stat st;
    // Only files: whatever else stands under such a name is not a writer's.
    if (name == own || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    swept += ::unlink(path.c_str()) == 0;
  }
  return swept;
}

bool splitAliasLine(std::string_view line, AliasKind kind, std::string_view& alias,
                    std::string_view& user) {
  alias = user = std::string_view();
  std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return false;
  std::string_view first = trimBlanks(line.substr(0, comma));
  std::string_view second = trimBlanks(line.substr(comma + 1));
  alias = kind == AliasKind::In ? first : second;
  user = kind == AliasKind::In ? second : first;
  return true;
}

std::string_view aliasField(std::string_view line, AliasKind kind) {
  std::string_view alias, user;
  if (splitAliasLine(line, kind, alias, user)) return alias;
  return kind == AliasKind::In ? trimBlanks(line) : std::string_view();
}

bool lineBelongsTo(std::string_view line, AliasKind kind, std::string_view owner) {
  return ownedBy(line, kind, owner);
}

platform::Status readOwnedAliases(const AliasFile& file, const std::string& owner, int limit,
                                  std::vector<std::string>& aliases) {
  aliases.clear();
  // A file kept busy by a live node is read all the same: every change
  // replaces it whole by a rename, so a reading without the lock is still of
  // one whole version, and the caller sees what the file holds now.
  (void)lockFile(file.path);
  platform::DosLineReader reader;
  platform::Status status = reader.open(file.path, kSharedRead.followLinks);
  std::string_view line;
  // Only a line that holds the owner's name can be the owner's (see
  // scanForName). Reading goes on to the end after the limit, so a read
  // error is still seen.
  const std::string_view needle[] = {owner};
  OwnedAliases owned{limit, {}};
  OwnedTally tally{file.kind, owner, &owned};
  while (status == platform::Status::Ok && (reader.skipLinesWithout(needle), reader.next(line))) tally.meet(line);
  if (status == platform::Status::Ok && reader.failed()) status = platform::Status::Error;
  unlockFile(file.path);
  aliases = std::move(owned.aliases);
  return status;
}

AliasResult findNameUse(const AliasFile& file, const std::string& name, const std::string& owner,
                        bool ownAliases) {
  if (lockFile(file.path) == LockResult::Busy) return AliasResult::Busy;
  AliasResult result = AliasResult::OpenFailed;
  platform::UniqueFd fd;
  if (platform::openRegularFile(file.path, fd, nullptr, kSharedRead) == platform::Status::Ok)
    result = scanForName(fd.get(), file, name, owner, ownAliases);
  unlockFile(file.path);
  return result;
}

AliasResult changeAliasFile(const AliasChange& change, int* removedLines, OwnedAliases* owned) {
  if (removedLines) *removedLines = 0;
  for (int attempt = 0; attempt < kChangeTries; ++attempt) {
    const LockResult lock = lockFile(change.file.path);
    if (lock == LockResult::Busy) return AliasResult::Busy;
    ChangeOutcome done;
    done.owned = owned;
    // Unavailable: no lock can be had (something that is no lock file stands
    // under its name, which the sysop's check reports); the change is made
    // without it rather than refused for ever.
    Attempt outcome = changeOnce(change, lock == LockResult::Held, done);
    unlockFile(change.file.path);
    if (removedLines) *removedLines = done.result == AliasResult::Done ? done.removed : 0;
    if (outcome == Attempt::Finished) return done.result;
  }
  return AliasResult::WriteFailed;
}

bool copyWithNewLine(int fd, const std::string& line, platform::AtomicFile& out) {
  return copyAddingLine(fd, line, out);
}

}  // namespace velmo
