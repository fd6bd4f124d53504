#include "door/alias/alias_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "door/core/lock.h"
#include "platform/ascii.h"
#include "platform/atomic_replace.h"
#include "platform/dos_text.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace {

constexpr std::size_t kChunk = 256 * 1024;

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

// The alias field as the used-name test sees it. A hand-edited ALIAS.IN line
// without a comma is taken whole, as the gateway may read it as an alias.
std::string_view aliasField(std::string_view line, AliasKind kind) {
  std::string_view alias, user;
  if (splitAliasLine(line, kind, alias, user)) return alias;
  return kind == AliasKind::In ? trimBlanks(line) : std::string_view();
}

std::string lineFor(AliasKind kind, const std::string& owner, const std::string& alias) {
  return kind == AliasKind::In ? alias + "," + owner : owner + "," + alias;
}

bool nameUsedBy(std::string_view line, const AliasFile& file, const std::string& name,
                const std::string& owner, bool aliasFields) {
  // Most lines are told apart by a byte at their edges, before any split; the
  // rest are split once. This runs for every line of a file of any size.
  const bool aliasMay = aliasFields && aliasMayBe(line, file.kind, name);
  if (!aliasMay && !userMayBe(line, file.kind, name)) return false;
  std::string_view alias, user;
  const bool split = splitAliasLine(line, file.kind, alias, user);
  if (aliasMay && platform::equalsIgnoringCase(split ? alias : aliasField(line, file.kind), name)) return true;
  return split && platform::equalsIgnoringCase(user, name) && !platform::equalsIgnoringCase(user, owner);
}

// The sysop's removal of a name whoever holds it.
bool isRemovedAnywhere(std::string_view line, const AliasChange& change) {
  if (!aliasMayBe(line, change.file.kind, change.oldAlias)) return false;
  return platform::equalsIgnoringCase(aliasField(line, change.file.kind), change.oldAlias);
}

[[gnu::always_inline]] inline bool isRemoved(std::string_view line, const AliasChange& change) {
  if (change.anyOwner) return isRemovedAnywhere(line, change);
  // The cheap reject here, in the loop, before the call.
  if (change.owner.empty() || !userMayBe(line, change.file.kind, change.owner)) return false;
  if (!lineBelongsTo(line, change.file.kind, change.owner)) return false;
  std::string_view alias, user;
  splitAliasLine(line, change.file.kind, alias, user);
  return change.file.kind == AliasKind::In ? platform::equalsIgnoringCase(alias, change.oldAlias)
                                           : alias == change.oldAlias;
}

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
AliasResult scanForName(int fd, const AliasFile& file, const std::string& name,
                        const std::string& owner, bool aliasFields) {
  platform::DosLineReader reader;
  reader.attach(fd);
  std::string_view line;
  while (reader.next(line))
    if (nameUsedBy(line, file, name, owner, aliasFields)) return AliasResult::Used;
  return reader.failed() ? AliasResult::OpenFailed : AliasResult::Done;
}

// An addition alone: the file's bytes go over unchanged. The new line starts
// on a line of its own and stands before a Ctrl-Z, which readers take as the
// end of the text; the Ctrl-Z and whatever follows it are kept as they were.
bool copyAddingLine(int fd, const std::string& newLine, platform::AtomicFile& out) {
  std::vector<char> buf(kChunk);
  bool any = false, inserted = false;
  char last = 0;
  auto insert = [&] {
    if (any && last != '\n') out.write("\r\n");
    inserted = true;
    return writeLine(out, newLine);
  };
  ssize_t n;
  while ((n = readSome(fd, buf.data(), buf.size())) > 0) {
    std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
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
  std::vector<char> buf(kChunk);
  bool found = false;
  ssize_t n;
  while ((n = readSome(fd, buf.data(), buf.size())) > 0) {
    std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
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
// very bytes to write, and go out as one span each.
bool rewriteLines(int fd, const AliasChange& change, platform::AtomicFile& out, int& removed) {
  // A larger buffer than the reads take: its spans go to the file in fewer,
  // longer writes.
  platform::DosLineReader reader(kChunk / 2);
  reader.attach(fd);
  std::string_view line, previous;
  std::string kept;  // the previous line when a read may overwrite its bytes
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
        kept.assign(previous);
        previous = kept;
        previousInBuffer = false;
      }
    }
    if (!reader.next(line)) break;
    bool repeat = havePrevious && line.size() == previous.size() &&
                  (noCase ? platform::equalsIgnoringCase(line, previous) : line == previous);
    const bool dropped = !repeat && isRemoved(line, change);
    if (dropped) ++removed;
    if (!repeat && !dropped) {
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
      kept.assign(line);
      previous = kept;
    }
    havePrevious = true;
  }
  if (!flushSpan() || reader.failed()) return false;
  if (change.add && !writeLine(out, lineFor(change.file.kind, change.owner, change.newAlias)))
    return false;
  return !reader.stoppedAtCtrlZ() || copyTail(fd, out);
}

enum class Attempt { Finished, Retry };

// One try of changeAliasFile, with the alias file's lock already taken.
Attempt changeOnce(const AliasChange& change, AliasResult& result, int& removed) {
  const std::string& path = change.file.path;
  platform::UniqueFd fd;
  result = AliasResult::OpenFailed;
  if (platform::openRegularFile(path, fd) != platform::Status::Ok) return Attempt::Finished;
  if (change.add) {
    result = scanForName(fd.get(), change.file, change.newAlias, change.owner, true);
    if (result != AliasResult::Done) return Attempt::Finished;
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return Attempt::Finished;
  }
  const std::string work = aliasWorkPath(path);
  if (lockFile(work) == LockResult::Busy) {
    result = AliasResult::Busy;
    return Attempt::Finished;
  }
  // A node that held the work file's lock before us and was taken over may
  // still be writing into the old work file: unlinked, it can only write into
  // an orphan, never into the file we are about to rename into place.
  ::unlink(work.c_str());
  platform::AtomicFile out;
  result = AliasResult::WriteFailed;
  bool written = out.begin(path, work) &&
                 (change.remove ? rewriteLines(fd.get(), change, out, removed)
                                : copyAddingLine(fd.get(),
                                                  lineFor(change.file.kind, change.owner,
                                                          change.newAlias),
                                                  out));
  if (!written) {
    out.abort();
    unlockFile(work);
    return Attempt::Finished;
  }
  // Another node that waited out our lock may be working on the file: our
  // content is then based on an old read and must not replace theirs.
  if (!lockStillHeld(path) || !lockStillHeld(work)) {
    out.abort();
    unlockFile(work);
    return Attempt::Retry;
  }
  bool committed = out.commit();
  unlockFile(work);
  if (!committed) return Attempt::Retry;
  result = AliasResult::Done;
  return Attempt::Finished;
}

}  // namespace

std::string aliasWorkPath(const std::string& aliasPath) {
  return platform::directoryOf(aliasPath) + "/ALIAS.TMP";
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

bool lineBelongsTo(std::string_view line, AliasKind kind, std::string_view owner) {
  if (owner.empty() || !userMayBe(line, kind, owner)) return false;
  std::string_view alias, user;
  return splitAliasLine(line, kind, alias, user) && platform::equalsIgnoringCase(user, owner);
}

platform::Status readOwnedAliases(const AliasFile& file, const std::string& owner, int limit,
                                  std::vector<std::string>& aliases) {
  aliases.clear();
  // Busy files are reported as unreadable: the reader cannot go on without them.
  if (lockFile(file.path) == LockResult::Busy) return platform::Status::Error;
  platform::DosLineReader reader;
  platform::Status status = reader.open(file.path);
  std::string_view line;
  // Reading goes on to the end after the limit, so a read error is still seen.
  while (status == platform::Status::Ok && reader.next(line)) {
    std::string_view alias, user;
    if (static_cast<int>(aliases.size()) < limit && lineBelongsTo(line, file.kind, owner)) {
      splitAliasLine(line, file.kind, alias, user);
      aliases.emplace_back(alias);
    }
  }
  if (status == platform::Status::Ok && reader.failed()) status = platform::Status::Error;
  unlockFile(file.path);
  return status;
}

AliasResult findNameUse(const AliasFile& file, const std::string& name, const std::string& owner,
                        bool aliasFields) {
  if (lockFile(file.path) == LockResult::Busy) return AliasResult::Busy;
  AliasResult result = AliasResult::OpenFailed;
  platform::UniqueFd fd;
  if (platform::openRegularFile(file.path, fd) == platform::Status::Ok)
    result = scanForName(fd.get(), file, name, owner, aliasFields);
  unlockFile(file.path);
  return result;
}

AliasResult changeAliasFile(const AliasChange& change, int* removedLines) {
  for (int attempt = 0; attempt < kChangeTries; ++attempt) {
    if (lockFile(change.file.path) == LockResult::Busy) {
      if (removedLines) *removedLines = 0;
      return AliasResult::Busy;
    }
    AliasResult result;
    int removed = 0;
    Attempt outcome = changeOnce(change, result, removed);
    unlockFile(change.file.path);
    if (removedLines) *removedLines = result == AliasResult::Done ? removed : 0;
    if (outcome == Attempt::Finished) return result;
  }
  return AliasResult::WriteFailed;
}

bool copyWithNewLine(int fd, const std::string& line, platform::AtomicFile& out) {
  return copyAddingLine(fd, line, out);
}
