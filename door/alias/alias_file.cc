#include "door/alias/alias_file.h"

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

#include "platform/ascii.h"
#include "platform/atomic_replace.h"
#include "platform/descriptor_io.h"
#include "platform/directory.h"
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

// Records what the line says of the query's name: whose alias or user field
// it is. Most lines are told apart by a byte at their edges, before any
// split; the rest are split once. This runs for every line of a file of any
// size.
[[gnu::always_inline]] inline void recordUse(std::string_view line, AliasKind kind, const NameQuery& query,
                                             NameUse& use) {
  const std::string_view name = query.name;
  if (name.empty()) return;
  if (!aliasMayBe(line, kind, name) && !userMayBe(line, kind, name)) return;
  const NameUse seen = lineUse(line, kind, query);
  use.callerAlias |= seen.callerAlias;
  use.otherAlias |= seen.otherAlias;
  use.otherUser |= seen.otherUser;
}

// True when the rewrite drops the line.
[[gnu::always_inline]] inline bool isDropped(std::string_view line, const Rewrite& rewrite) {
  if (rewrite.drop == Drop::AliasAnywhere) {
    if (!aliasMayBe(line, rewrite.kind, rewrite.alias)) return false;
    return platform::equalsIgnoringCase(aliasField(line, rewrite.kind), rewrite.alias);
  }
  if (!ownedBy(line, rewrite.kind, rewrite.query.caller)) return false;
  if (rewrite.drop == Drop::CallerLines) return true;
  std::string_view alias, user;
  splitAliasLine(line, rewrite.kind, alias, user);
  return rewrite.kind == AliasKind::In ? platform::equalsIgnoringCase(alias, rewrite.alias)
                                       : alias == rewrite.alias;
}

// The caller's lines among those a reading meets: how many, and (when `keep`
// is given) the aliases of the first `keep->limit` of them.
struct OwnedTally {
  AliasKind kind;
  std::string_view owner;
  OwnedAliases* keep = nullptr;
  int count = 0;
  // The edge byte turns most lines away inline, before any call.
  [[gnu::always_inline]] void meet(std::string_view line) {
    if (!owner.empty() && userMayBe(line, kind, owner)) meetSplit(line);
  }
  void meetSplit(std::string_view line) {
    if (!ownedBy(line, kind, owner)) return;
    ++count;
    if (keep && static_cast<int>(keep->aliases.size()) < keep->limit) keep->aliases.emplace_back(aliasField(line, kind));
  }
};

// True once what the reading found refuses the name whatever follows: the
// rest of the file need not be read.
bool decided(const NameQuery& query, const NameUse& use) {
  return use.otherAlias || use.otherUser || (query.ownAliasDecides && use.callerAlias);
}

// One line with CR LF, written without building a temporary string.
bool writeLine(platform::AtomicFile& out, std::string_view text) {
  return out.write(text) && out.write("\r\n");
}

using platform::readSome;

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

// The edge bytes that may make a line of a rewrite matter: a line whose first
// and last bytes are both unmarked can neither use the query's name, nor be
// dropped, nor be the caller's, and is tested no further. Each table is
// edgeMayMatch, the rule aliasMayBe and userMayBe apply, asked once of every
// byte for every field they test.
struct EdgeFilter {
  bool front[256] = {}, back[256] = {};

  explicit EdgeFilter(const Rewrite& rewrite) {
    const bool in = rewrite.kind == AliasKind::In;
    // The alias field stands at the front of an ALIAS.IN line, its user
    // field at the back; the other way round in ALIAS.OUT.
    bool* aliasEdge = in ? front : back;
    bool* userEdge = in ? back : front;
    auto mark = [](bool* edge, std::string_view want, bool atFront) {
      for (int b = 0; b < 256; ++b) edge[b] = edge[b] || edgeMayMatch(static_cast<char>(b), want, atFront);
    };
    // An empty name or caller is looked for nowhere (recordUse and ownedBy
    // give up on it at once); an empty alias to drop matches a line by its
    // field alone, which the rule says of every byte.
    const std::string_view name = rewrite.query.name, caller = rewrite.query.caller;
    if (!name.empty()) {
      mark(aliasEdge, name, in);
      mark(userEdge, name, !in);
    }
    if (!caller.empty()) mark(userEdge, caller, !in);
    if (rewrite.drop == Drop::AliasAnywhere) mark(aliasEdge, rewrite.alias, in);
  }

  [[gnu::always_inline]] bool plain(std::string_view line) const {
    return !line.empty() && !front[static_cast<unsigned char>(line.front())] &&
           !back[static_cast<unsigned char>(line.back())];
  }
};

// A rewrite: the lines are written again with CR LF, without the dropped
// lines and without a line equal to the one read just before it. Runs of
// kept lines that already end in CR LF in the read buffer are the very bytes
// to write, and go out as one span each. The query's name is looked for on
// this same reading (a replacement decides on it after the pass), and the
// caller's lines that stay are tallied as they go out.
bool rewriteLines(int fd, const Rewrite& rewrite, platform::AtomicFile& out, RewriteTally& tally) {
  // A larger buffer than the other reads take: the file is read, and its
  // spans written, in fewer and longer calls, each of which costs the file
  // system a fixed amount besides its bytes (half a megabyte: a million-line
  // rewrite took about a tenth less time than with 128 KiB).
  platform::DosLineReader reader(kChunk * 2);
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
  const bool noCase = rewrite.kind == AliasKind::In;
  OwnedTally kept{rewrite.kind, rewrite.query.caller, &tally.kept};
  const EdgeFilter edges(rewrite);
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
    // Most lines are told plain by their two edge bytes alone.
    const bool plain = edges.plain(line);
    if (!plain) recordUse(line, rewrite.kind, rewrite.query, tally.use);
    // Neighbours mostly differ in their last byte: compared first, inline.
    bool repeat = havePrevious && line.size() == previous.size() &&
                  (noCase ? platform::equalsIgnoringCase(line, previous)
                          : line.empty() || (line.back() == previous.back() && line == previous));
    const bool dropped = !repeat && !plain && isDropped(line, rewrite);
    if (dropped) {
      ++tally.removed;
      // Once the list is full only its overflow is noted: no more strings.
      if (tally.dropped.lines.size() < kMaxChangedLines) {
        std::string_view alias, user;
        splitAliasLine(line, rewrite.kind, alias, user);
        tally.dropped.add({rewrite.kind, std::string(aliasField(line, rewrite.kind)), std::string(user)});
      } else {
        tally.dropped.many = true;
      }
    }
    if (!repeat && !dropped) {
      if (!plain) kept.meet(line);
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
  if (!flushSpan() || reader.failed()) return false;
  if (!rewrite.newLine.empty()) {
    if (!writeLine(out, rewrite.newLine)) return false;
    kept.meet(rewrite.newLine);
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
  return platform::directoryNames(platform::directoryOf(aliasPath), workPrefix(aliasPath));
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
  if (!platform::lockStillHeld(aliasPath)) return 0;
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

void LineChanges::add(ChangedLine line) {
  if (lines.size() < kMaxChangedLines)
    lines.push_back(std::move(line));
  else
    many = true;
}

void LineChanges::append(const LineChanges& other) {
  for (const ChangedLine& line : other.lines) add(line);
  many = many || other.many;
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

bool scanAliasFile(int fd, AliasKind kind, const NameQuery& query, NameUse& use, OwnedAliases* owned) {
  platform::DosLineReader reader;
  reader.attach(fd);
  // A line that holds neither the name nor (when counting) the caller can
  // neither use the name nor be the caller's: such lines are skipped whole,
  // and only the lines around a hit are split and judged.
  std::string_view needles[2];
  std::size_t needed = 0;
  if (!query.name.empty()) needles[needed++] = query.name;
  if (owned && !query.caller.empty() && query.caller != query.name) needles[needed++] = query.caller;
  OwnedTally tally{kind, query.caller, owned};
  std::string_view line;
  if (needed == 0) return !reader.failed();
  while (reader.skipLinesWithout(std::span(needles, needed)), reader.next(line)) {
    recordUse(line, kind, query, use);
    if (decided(query, use)) return true;
    if (owned) tally.meet(line);
  }
  use.callerLines = tally.count;
  return !reader.failed();
}

bool rewriteAliasFile(int fd, const Rewrite& rewrite, platform::AtomicFile& out, RewriteTally& tally) {
  tally = RewriteTally{0, {}, {tally.kept.limit, {}}, {}};
  return rewriteLines(fd, rewrite, out, tally);
}

bool copyWithNewLine(int fd, const std::string& line, platform::AtomicFile& out) {
  return copyAddingLine(fd, line, out);
}

std::string aliasLine(AliasKind kind, std::string_view caller, std::string_view alias) {
  std::string line;
  line.reserve(caller.size() + alias.size() + 1);
  line += kind == AliasKind::In ? alias : caller;
  line += ',';
  line += kind == AliasKind::In ? caller : alias;
  return line;
}

platform::Status openAliasFile(const std::string& path, platform::UniqueFd& fd, struct stat* st) {
  return platform::openRegularFile(path, fd, st, kSharedRead);
}

}  // namespace velmo
