#include "platform/dos_text.h"

#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ascii.h"
#include "platform/descriptor_io.h"
#include "platform/regular_file.h"

namespace platform {

namespace {

#if defined(__x86_64__)
// Appends the offsets `base` + i of the set bits i of `m` at `out`, lowest
// first; returns how many. Up to 64 places past `out` may be written.
[[gnu::always_inline]] inline std::size_t appendBits(std::uint64_t m, std::size_t base, std::size_t* out) {
  const std::size_t n = static_cast<std::size_t>(__builtin_popcountll(m));
  // A block of alias lines holds two or three line ends: four are written
  // without a branch on how many there are (a place past the last is junk,
  // overwritten or never read; the top bit set keeps the count of zeros
  // defined once `m` runs out).
  for (int i = 0; i < 4; ++i) {
    out[i] = base + static_cast<std::size_t>(__builtin_ctzll(m | (std::uint64_t{1} << 63)));
    m &= m - 1;
  }
  for (std::size_t i = 4; i < n; ++i) {
    out[i] = base + static_cast<std::size_t>(__builtin_ctzll(m));
    m &= m - 1;
  }
  return n;
}

// The line feeds of the 64-byte blocks from `at` on that end by `end`, into
// `out` from `count` while 64 more fit below `cap`; returns the new count,
// `at` moved past the blocks looked at.
[[gnu::target("avx2,popcnt,bmi")]] std::size_t listLineFeedsAvx2(const char* b, std::size_t& at, std::size_t end,
                                                                  std::size_t* out, std::size_t count,
                                                                  std::size_t cap) {
  const __m256i lf = _mm256_set1_epi8('\n');
  for (; at + 64 <= end && count + 64 <= cap; at += 64) {
    const __m256i lo = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at)), lf);
    const __m256i hi = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at + 32)), lf);
    const std::uint64_t m = static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
                            static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
    count += appendBits(m, at, out + count);
  }
  return count;
}

// Asked once, at the first reading (not at start-up).
bool hasAvx2() {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0 &&
           __builtin_cpu_supports("bmi") != 0;
  }();
  return avx2;
}
#endif

// The same sixteen bytes a compare (SSE2), or byte by byte without it.
std::size_t listLineFeeds(const char* b, std::size_t& at, std::size_t end, std::size_t* out, std::size_t count,
                          std::size_t cap) {
  for (; at + 64 <= end && count + 64 <= cap; at += 64) {
    std::uint64_t m = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (int i = 0; i < 4; ++i) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + 16 * i));
      m |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf))))
           << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i) m |= static_cast<std::uint64_t>(b[at + i] == '\n') << i;
#endif
    // No count of bits first: without a popcount instruction that is a call.
    for (; m != 0; m &= m - 1) out[count++] = at + static_cast<std::size_t>(__builtin_ctzll(m));
  }
  return count;
}

}  // namespace

std::vector<std::size_t> detail::blockLineFeeds(std::string_view text, LineFeedSearch how) {
  std::vector<std::size_t> found;
  std::size_t list[256];
  for (std::size_t at = 0; at + 64 <= text.size();) {
    std::size_t n = 0;
#if defined(__x86_64__)
    if (how == LineFeedSearch::Widest && hasAvx2()) n = listLineFeedsAvx2(text.data(), at, text.size(), list, n, 256);
#endif
    n = listLineFeeds(text.data(), at, text.size(), list, n, 256);
    found.insert(found.end(), list, list + n);
  }
  return found;
}

// Lists the line feeds from scanEnd_ on, before any Ctrl-Z, 64 bytes a round
// until the list is nearly full; the last bytes of the text, too few for a
// round, give their first line feed alone.
void DosLineReader::findLineEnds() {
  endAt_ = endCount_ = 0;
  const char* b = buf_.get();
  std::size_t at = std::max(scanEnd_, pos_);
#if defined(__x86_64__)
  if (hasAvx2()) endCount_ = listLineFeedsAvx2(b, at, zpos_, ends_, endCount_, kEnds);
#endif
  endCount_ = listLineFeeds(b, at, zpos_, ends_, endCount_, kEnds);
  if (endCount_ == 0 && at < zpos_) {
    const char* nl = static_cast<const char*>(std::memchr(b + at, '\n', zpos_ - at));
    if (nl) {
      ends_[endCount_++] = static_cast<std::size_t>(nl - b);
      at = static_cast<std::size_t>(nl - b) + 1;
    } else {
      at = zpos_;
    }
  }
  scanEnd_ = at;
}

Status DosLineReader::open(const std::string& path, bool followLinks) {
  Status status = openRegularFile(path, owned_, nullptr, {O_RDONLY, 0644, followLinks});
  if (status != Status::Ok) return status;
  fd_ = owned_.get();
  pos_ = len_ = zpos_ = lastNl_ = 0;
  eof_ = failed_ = ctrlZ_ = crLf_ = inBuffer_ = false;
  long_ = heldCopy_ = tooLong_ = longEnded_ = false;
  forgetLineEnds();
  return Status::Ok;
}

void DosLineReader::attach(int fd) {
  owned_.reset();
  fd_ = fd;
  pos_ = len_ = zpos_ = lastNl_ = 0;
  eof_ = failed_ = ctrlZ_ = crLf_ = inBuffer_ = false;
  long_ = heldCopy_ = tooLong_ = longEnded_ = false;
  forgetLineEnds();
}

bool DosLineReader::fill() {
  if (eof_ || fd_ < 0) return false;
  const ssize_t n = readSome(fd_, buf_.get(), bufSize_);
  if (n < 0) failed_ = true;
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  pos_ = 0;
  len_ = static_cast<std::size_t>(n);
  // Found once per read rather than once per line.
  const char* z = static_cast<const char*>(std::memchr(buf_.get(), kCtrlZ, len_));
  zpos_ = z ? static_cast<std::size_t>(z - buf_.get()) : len_;
  const char* nl = static_cast<const char*>(::memrchr(buf_.get(), '\n', zpos_));
  lastNl_ = nl ? static_cast<std::size_t>(nl - buf_.get()) + 1 : 0;
  forgetLineEnds();
  return true;
}

bool DosLineReader::next(std::string& line, bool* hadBreak) {
  std::string_view view;
  bool got = next(view, hadBreak);
  line.assign(view);
  return got;
}

bool DosLineReader::nextSlow(std::string_view& line, bool* hadBreak) {
  const bool got = nextSlowFrom(line, hadBreak);
  // Whatever line feeds were listed lie behind pos_ now, or were never
  // looked for past it.
  forgetLineEnds();
  return got;
}

bool DosLineReader::nextSlowFrom(std::string_view& line, bool* hadBreak) {
  crLf_ = inBuffer_ = tooLong_ = longEnded_ = false;
  if (long_ && passLong_) return nextLongPiece(line, hadBreak);
  if (long_) {
    // Skipped piece by piece: a line of any length costs no more memory.
    std::string_view piece;
    while (long_)
      if (!nextLongPiece(piece, hadBreak)) return false;
    crLf_ = inBuffer_ = false;
    line = std::string_view();
    return true;
  }
  // A line that ends inside the buffer has gone out from next() unless it is
  // too long.
  if (!ctrlZ_ && pos_ < len_ && std::memchr(buf_.get() + pos_, '\n', zpos_ - pos_)) {
    long_ = true;
    heldCopy_ = false;
    return next(line, hadBreak);
  }
  const bool got = nextCopied(line, hadBreak);
  return long_ ? next(line, hadBreak) : got;
}

void DosLineReader::skipLinesWithout(std::span<const std::string_view> needles) {
  // Only whole lines of this buffer that end in a LF before any Ctrl-Z: the
  // line next() returns is the text of its bytes, so a needle missing from
  // those bytes is missing from the line.
  if (long_ || ctrlZ_ || pos_ >= lastNl_ || needles.empty()) return;
  for (std::string_view n : needles)
    if (n.empty() || n.find('\n') != std::string_view::npos) return;
  const std::string_view rest(buf_.get() + pos_, lastNl_ - pos_);
  std::size_t hit = rest.size();
  for (std::string_view n : needles) {
    // A later needle is only looked for before the earliest hit so far.
    const std::size_t upTo = std::min(rest.size(), hit + n.size() - 1);
    const std::size_t at = findIgnoringCase(rest.substr(0, upTo), n);
    if (at != std::string_view::npos) hit = std::min(hit, at);
  }
  // The start of the line holding the hit, or past the last whole line.
  const char* nl = static_cast<const char*>(::memrchr(rest.data(), '\n', hit));
  pos_ += nl ? static_cast<std::size_t>(nl - rest.data()) + 1 : 0;
  // The line feeds listed ahead of the new place stay listed.
  while (endAt_ < endCount_ && ends_[endAt_] < pos_) ++endAt_;
  if (endAt_ == endCount_) scanEnd_ = std::max(scanEnd_, pos_);
}

// Any other line: one that straddles two reads, or ends at a Ctrl-Z or at
// the end of the file. Its bytes are copied, up to kMaxLineBytes; past that
// the line is too long, and next() goes on with it piece by piece.
bool DosLineReader::nextCopied(std::string_view& line, bool* hadBreak) {
  copy_.clear();
  bool any = false;
  // Whole runs of the buffer at a time: a line end or the buffer's end is
  // found with memchr, not byte by byte.
  while (!ctrlZ_ && (pos_ < len_ || fill())) {
    const char* start = buf_.get() + pos_;
    std::size_t avail = zpos_ - pos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
    std::size_t run = nl ? static_cast<std::size_t>(nl - start) : avail;
    if (copy_.size() + run > kMaxLineBytes) {
      long_ = true;
      heldCopy_ = !copy_.empty();
      return false;
    }
    const bool atZ = !nl && zpos_ < len_;
    copy_.append(start, run);
    if (atZ) {
      any = any || run > 0;
      ctrlZ_ = true;
      eof_ = true;
      len_ = pos_ = zpos_ + 1;
      break;
    }
    any = any || run > 0 || nl;
    pos_ += run;
    if (nl) {
      ++pos_;
      if (!copy_.empty() && copy_.back() == '\r') copy_.pop_back();
      line = copy_;
      if (hadBreak) *hadBreak = true;
      return true;
    }
  }
  line = copy_;
  if (hadBreak) *hadBreak = false;
  return any && !failed_;
}

// The next piece of a line too long: first what nextCopied gathered, then the
// buffer's bytes up to and with the LF, a Ctrl-Z or the end of the file.
bool DosLineReader::nextLongPiece(std::string_view& piece, bool* hadBreak) {
  tooLong_ = true;
  longEnded_ = false;
  if (hadBreak) *hadBreak = false;
  if (heldCopy_) {
    heldCopy_ = false;
    piece = copy_;
    return true;
  }
  if (!ctrlZ_ && (pos_ < len_ || fill())) {
    const char* start = buf_.get() + pos_;
    const std::size_t avail = zpos_ - pos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
    inBuffer_ = true;
    if (nl) {
      const std::size_t n = static_cast<std::size_t>(nl - start) + 1;
      piece = std::string_view(start, n);
      pos_ += n;
      long_ = false;
      longEnded_ = true;
      if (hadBreak) *hadBreak = true;
      return true;
    }
    piece = std::string_view(start, avail);
    if (zpos_ < len_) {
      ctrlZ_ = eof_ = true;
      len_ = pos_ = zpos_ + 1;
      long_ = false;
      longEnded_ = true;
    } else {
      pos_ = len_;
    }
    return true;
  }
  // The end of the file (or of the text) ends the line.
  piece = std::string_view();
  long_ = false;
  longEnded_ = true;
  return !failed_;
}

Status readDosLines(const std::string& path, std::vector<std::string>& lines) {
  DosLineReader reader;
  Status st = reader.open(path);
  if (st != Status::Ok) return st;
  std::string line;
  while (reader.next(line)) {
    // These lines are read for their values and never written back: a CR
    // left inside one would only move a screen's cursor.
    std::erase(line, '\r');
    lines.push_back(line);
  }
  return reader.failed() ? Status::Error : Status::Ok;
}

std::string dosLine(std::string_view text) {
  std::string out(text);
  out += "\r\n";
  return out;
}

}  // namespace platform
