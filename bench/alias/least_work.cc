// The least work each alias-file operation needs, the limit the door's
// figures are measured against: both files mapped and searched with memmem
// for the one name the operation is about (an add and a replace read the
// other alias file for it as well, as the door must: no address may have two
// owners), each hit checked to be a whole field where the door would count
// it, and a rewrite made of
// copy_file_range of the unchanged spans into a work file beside the
// target, then fsync, rename and an fsync of the directory. No locks, no
// line reader, no C++ library (the program is linked with --as-needed, so
// it does not even load it).
//
// The search is exact on a lowered needle. The benchmark generates its
// files in lower case, so this finds exactly what the door's
// case-insensitive compare finds in them; a case-folding scan could only be
// slower, so the limit is never above the true one. The fields are told by
// their edges (line start, comma, line end) as the generated files lay them
// out: one comma a line, no blanks around the fields. The text ends at the
// first Ctrl-Z, as the door reads it, so that byte is looked for too.
//
//   bench_least_work screen ALIAS.IN ALIAS.OUT OWNER SCREEN     the caller's entries, then SCREEN's bytes
//                                                               and a key from standard input, as at start-up
//   bench_least_work used ALIAS.IN ALIAS.OUT NAME OWNER         a new incoming alias's used-name test
//   bench_least_work add ALIAS.IN ALIAS.OUT NAME OWNER          the test, then NAME added to ALIAS.IN
//   bench_least_work remove ALIAS.IN OWNER ALIAS                the caller's line of ALIAS removed
//   bench_least_work replace ALIAS.OUT ALIAS.IN OWNER OLD NEW   the outgoing alias OLD replaced by NEW
//
// Exit status: 0 done (the name is free), 2 the name is taken, 1 a failure.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kCtrlZ = 0x1A;

// One alias file, mapped; `text` bytes of it are text (up to a Ctrl-Z).
struct Map {
  int fd = -1;
  const char* p = nullptr;
  size_t size = 0;
  size_t text = 0;
  mode_t mode = 0644;
};

bool mapFile(const char* path, Map& m) {
  m.fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (m.fd < 0 || ::fstat(m.fd, &st) != 0) return false;
  m.size = static_cast<size_t>(st.st_size);
  m.mode = st.st_mode & 07777;
  if (m.size > 0) {
    // Mapped lazily: the kernel maps the cached pages around each fault,
    // which was faster here than MAP_POPULATE at every size measured (at
    // 10 000 lines by a tenth of the start-up).
    void* at = ::mmap(nullptr, m.size, PROT_READ, MAP_PRIVATE, m.fd, 0);
    if (at == MAP_FAILED) return false;
    m.p = static_cast<const char*>(at);
  }
  const void* z = m.size ? ::memchr(m.p, kCtrlZ, m.size) : nullptr;
  m.text = z ? static_cast<size_t>(static_cast<const char*>(z) - m.p) : m.size;
  return true;
}

// A needle: the lowered bytes of a name, or of a whole line.
struct Needle {
  char b[256];
  size_t n = 0;
};

bool append(Needle& nd, const char* s) {
  for (; *s; ++s) {
    if (nd.n + 1 >= sizeof nd.b) return false;
    char c = *s;
    nd.b[nd.n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  nd.b[nd.n] = 0;
  return true;
}

enum class Field { None, First, Second };

// Which field of its line the hit [h, h + n) is, when it is a whole one.
Field fieldAt(const Map& m, size_t h, size_t n) {
  const size_t e = h + n;
  const char after = e < m.text ? m.p[e] : '\n';
  if (h == 0 || m.p[h - 1] == '\n') return after == ',' ? Field::First : Field::None;
  if (m.p[h - 1] == ',') return after == '\r' || after == '\n' ? Field::Second : Field::None;
  return Field::None;
}

// Calls `hit(h)` for every occurrence of the needle in the text; stops when
// it returns true, and so returns.
template <typename Hit>
bool eachHit(const Map& m, const Needle& nd, Hit hit) {
  size_t at = 0;
  while (at + nd.n <= m.text) {
    const void* f = ::memmem(m.p + at, m.text - at, nd.b, nd.n);
    if (!f) return false;
    const size_t h = static_cast<size_t>(static_cast<const char*>(f) - m.p);
    if (hit(h)) return true;
    at = h + 1;
  }
  return false;
}

// True when the line holding the whole field at [h, h + n) is the owner's:
// its other field is the owner's name. `f` says which field the hit is.
bool ownersLine(const Map& m, size_t h, size_t n, Field f, const Needle& owner) {
  if (f == Field::First) {
    const size_t from = h + n + 1;
    size_t end = from;
    while (end < m.text && m.p[end] != '\r' && m.p[end] != '\n') ++end;
    return end - from == owner.n && ::memcmp(m.p + from, owner.b, owner.n) == 0;
  }
  const size_t comma = h - 1;
  return comma >= owner.n && (comma == owner.n || m.p[comma - owner.n - 1] == '\n') &&
         ::memcmp(m.p + comma - owner.n, owner.b, owner.n) == 0;
}

// The name is taken in the file: it is the user field of a line that is not
// the owner's, or a line's alias field: any line's in the file the name would
// go into (`target`), another caller's in the other one (a caller's own
// lines there are theirs).
bool taken(const Map& m, bool inFile, const Needle& name, bool target, const Needle& owner) {
  const bool nameIsOwner = name.n == owner.n && ::memcmp(name.b, owner.b, name.n) == 0;
  return eachHit(m, name, [&](size_t h) {
    const Field f = fieldAt(m, h, name.n);
    if (f == Field::None) return false;
    const bool isAlias = inFile ? f == Field::First : f == Field::Second;
    if (!isAlias) return !nameIsOwner;
    return target || !ownersLine(m, h, name.n, f, owner);
  });
}

// The end of the line holding `h`, past its LF (or the text's end).
size_t lineEnd(const Map& m, size_t h) {
  const void* lf = ::memchr(m.p + h, '\n', m.text - h);
  return lf ? static_cast<size_t>(static_cast<const char*>(lf) - m.p) + 1 : m.text;
}

// A piece of the new file: a span of the source, or bytes of its own.
struct Piece {
  size_t from = 0, len = 0;
  const char* bytes = nullptr;
};

constexpr int kMaxPieces = 64;

struct Pieces {
  Piece at[kMaxPieces];
  int n = 0;
  bool add(Piece p) {
    if (p.len == 0) return true;
    if (n == kMaxPieces) return false;
    at[n++] = p;
    return true;
  }
};

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool copySpan(const Map& src, int out, size_t from, size_t len) {
  off_t off = static_cast<off_t>(from);
  while (len > 0) {
    ssize_t c = ::copy_file_range(src.fd, &off, out, nullptr, len, 0);
    if (c <= 0) return writeAll(out, src.p + off, len);  // no in-kernel copy here
    len -= static_cast<size_t>(c);
  }
  return true;
}

// The new file from `pieces`: a work file beside the target, flushed, renamed
// over it, the directory flushed.
bool rewrite(const char* target, const Map& src, const Pieces& pieces) {
  char work[4096], dir[4096];
  if (::snprintf(work, sizeof work, "%s.least.%d", target, static_cast<int>(::getpid())) >= static_cast<int>(sizeof work))
    return false;
  int out = ::open(work, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, src.mode);
  if (out < 0) return false;
  bool ok = true;
  for (int i = 0; ok && i < pieces.n; ++i) {
    const Piece& p = pieces.at[i];
    ok = p.bytes ? writeAll(out, p.bytes, p.len) : copySpan(src, out, p.from, p.len);
  }
  ok = ok && ::fsync(out) == 0;
  ok = ::close(out) == 0 && ok;
  if (!ok || ::rename(work, target) != 0) {
    ::unlink(work);
    return false;
  }
  const char* slash = ::strrchr(target, '/');
  if (!slash) {
    ::strcpy(dir, ".");
  } else {
    size_t n = static_cast<size_t>(slash - target);
    if (n == 0) n = 1;
    if (n >= sizeof dir) return false;
    ::memcpy(dir, target, n);
    dir[n] = 0;
  }
  int d = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  ok = ::fsync(d) == 0;
  ::close(d);
  return ok;
}

// The pieces of `m` without the lines that are exactly `line` (from a line
// start to its CR LF), then `added` (a whole line) before any Ctrl-Z.
bool keepAllBut(const Map& m, const Needle* line, const char* added, size_t addedLen, Pieces& pieces) {
  size_t kept = 0;
  bool ok = true;
  if (line) {
    eachHit(m, *line, [&](size_t h) {
      if (h != 0 && m.p[h - 1] != '\n') return false;
      const size_t e = h + line->n;
      const bool whole = e == m.text || m.p[e] == '\n' || (m.p[e] == '\r' && (e + 1 == m.text || m.p[e + 1] == '\n'));
      if (!whole) return false;
      ok = ok && pieces.add({kept, h - kept, nullptr});
      kept = lineEnd(m, h);
      return false;
    });
  }
  ok = ok && pieces.add({kept, m.text - kept, nullptr});
  if (added) {
    if (m.text > 0 && m.p[m.text - 1] != '\n') ok = ok && pieces.add({0, 2, "\r\n"});
    ok = ok && pieces.add({0, addedLen, added});
  }
  return ok && pieces.add({m.text, m.size - m.text, nullptr});
}

// "first,second\r\n" in `buf`.
size_t lineOf(char* buf, size_t size, const char* first, const char* second) {
  int n = ::snprintf(buf, size, "%s,%s\r\n", first, second);
  return n > 0 && static_cast<size_t>(n) < size ? static_cast<size_t>(n) : 0;
}

int usage() {
  static const char text[] = "usage: bench_least_work screen|used|add|remove|replace ...\n";
  return ::write(2, text, sizeof text - 1) < 0 ? 64 : 64;
}

int screen(char** argv) {
  Map in, out;
  Needle owner;
  if (!mapFile(argv[2], in) || !mapFile(argv[3], out) || !append(owner, argv[4])) return 1;
  // The caller's entries: up to ten alias fields of ALIAS.IN lines whose
  // user field is the owner, one of ALIAS.OUT.
  const char* alias[11];
  size_t aliasLen[11];
  int found = 0;
  eachHit(in, owner, [&](size_t h) {
    if (found < 10 && fieldAt(in, h, owner.n) == Field::Second) {
      const void* lf = ::memrchr(in.p, '\n', h);
      const size_t start = lf ? static_cast<size_t>(static_cast<const char*>(lf) - in.p) + 1 : 0;
      alias[found] = in.p + start;
      aliasLen[found++] = h - 1 - start;
    }
    return false;
  });
  const int incoming = found;
  eachHit(out, owner, [&](size_t h) {
    if (found == incoming && fieldAt(out, h, owner.n) == Field::First) {
      const size_t start = h + owner.n + 1;
      size_t end = lineEnd(out, h);
      while (end > start && (out.p[end - 1] == '\n' || out.p[end - 1] == '\r')) --end;
      alias[found] = out.p + start;
      aliasLen[found++] = end - start;
    }
    return false;
  });
  // The screen as the door draws it, checked to show what was found.
  static char shown[1 << 16];
  int fd = ::open(argv[5], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  ssize_t n = ::read(fd, shown, sizeof shown);
  ::close(fd);
  if (n <= 0) return 1;
  for (int i = 0; i < found; ++i)
    if (!::memmem(shown, static_cast<size_t>(n), alias[i], aliasLen[i])) return 1;
  if (!writeAll(1, shown, static_cast<size_t>(n))) return 1;
  char key;
  return ::read(0, &key, 1) == 1 ? 0 : 1;
}

// The judgement of a new incoming alias, as the door makes it: ALIAS.OUT
// (the other file: its user fields, and other callers' alias fields), then
// both fields of ALIAS.IN.
bool incomingTaken(const Map& in, const Map& out, const Needle& name, const Needle& owner) {
  return taken(out, false, name, false, owner) || taken(in, true, name, true, owner);
}

int usedOrAdd(char** argv, bool add) {
  Map in, out;
  Needle name, owner;
  if (!mapFile(argv[2], in) || !mapFile(argv[3], out) || !append(name, argv[4]) || !append(owner, argv[5]))
    return 1;
  if (incomingTaken(in, out, name, owner)) return 2;
  if (!add) return 0;
  char line[600];
  const size_t len = lineOf(line, sizeof line, name.b, owner.b);
  Pieces pieces;
  return len && keepAllBut(in, nullptr, line, len, pieces) && rewrite(argv[2], in, pieces) ? 0 : 1;
}

int removeLine(char** argv) {
  Map in;
  Needle line, owner;
  if (!mapFile(argv[2], in) || !append(owner, argv[3]) || !append(line, argv[4]) || !append(line, ",") ||
      !append(line, owner.b))
    return 1;
  Pieces pieces;
  return keepAllBut(in, &line, nullptr, 0, pieces) && rewrite(argv[2], in, pieces) ? 0 : 1;
}

int replace(char** argv) {
  Map out, in;
  Needle owner, old, name;
  if (!mapFile(argv[2], out) || !mapFile(argv[3], in) || !append(owner, argv[4]) || !append(old, argv[4]) ||
      !append(old, ",") || !append(name, argv[6]))
    return 1;
  // The old alias is compared exactly in ALIAS.OUT, as the door does.
  for (const char* s = argv[5]; *s; ++s) {
    if (old.n + 1 >= sizeof old.b) return 1;
    old.b[old.n++] = *s;
  }
  old.b[old.n] = 0;
  // The other file is read for the name as well: another caller's incoming
  // alias may not go out as this caller's.
  if (taken(in, true, name, false, owner) || taken(out, false, name, true, owner)) return 2;
  char line[600];
  const size_t len = lineOf(line, sizeof line, owner.b, name.b);
  Pieces pieces;
  return len && keepAllBut(out, &old, line, len, pieces) && rewrite(argv[2], out, pieces) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* op = argc > 1 ? argv[1] : "";
  if (!::strcmp(op, "screen") && argc == 6) return screen(argv);
  if (!::strcmp(op, "used") && argc == 6) return usedOrAdd(argv, false);
  if (!::strcmp(op, "add") && argc == 6) return usedOrAdd(argv, true);
  if (!::strcmp(op, "remove") && argc == 5) return removeLine(argv);
  if (!::strcmp(op, "replace") && argc == 7) return replace(argv);
  return usage();
}
