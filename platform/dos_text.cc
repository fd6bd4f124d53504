#include "platform/dos_text.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/regular_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

Status DosLineReader::open(const std::string& path) {
  Status status = openRegularFile(path, owned_);
  if (status != Status::Ok) return status;
  fd_ = owned_.get();
  pos_ = len_ = zpos_ = lastNl_ = 0;
  eof_ = failed_ = ctrlZ_ = crLf_ = inBuffer_ = false;
  return Status::Ok;
}

void DosLineReader::attach(int fd) {
  owned_.reset();
  fd_ = fd;
  pos_ = len_ = zpos_ = lastNl_ = 0;
  eof_ = failed_ = ctrlZ_ = crLf_ = inBuffer_ = false;
}

bool DosLineReader::fill() {
  if (eof_ || fd_ < 0) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed_ = true;
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    // Found once per read rather than once per line.
    const char* z = static_cast<const char*>(std::memchr(buf_.data(), kCtrlZ, len_));
    zpos_ = z ? static_cast<std::size_t>(z - buf_.data()) : len_;
    const char* nl = static_cast<const char*>(::memrchr(buf_.data(), '\n', zpos_));
    lastNl_ = nl ? static_cast<std::size_t>(nl - buf_.data()) + 1 : 0;
    return true;
  }
}

namespace {

// Appends `n` bytes to `line`, leaving out carriage returns.
void appendWithoutCr(std::string& line, const char* p, std::size_t n) {
  while (n > 0) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', n));
    std::size_t run = cr ? static_cast<std::size_t>(cr - p) : n;
    line.append(p, run);
    if (!cr) return;
    n -= run + 1;
    p = cr + 1;
  }
}

// Index of the first LF or CR among the `n` bytes at `p` (n without one),
// eight bytes at a time: lines are short, and this is one pass instead of a
// search for the line end and another for a CR inside the line.
std::size_t findLfOrCr(const char* p, std::size_t n) {
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the machine has the vector instructions.
  const __m128i lf16 = _mm_set1_epi8('\n'), cr16 = _mm_set1_epi8('\r');
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int hit = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, lf16), _mm_cmpeq_epi8(x, cr16)));
    if (hit) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hit)));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    const std::uint64_t lf = x ^ (ones * '\n'), cr = x ^ (ones * '\r');
    // A byte of zero in lf or cr marks a hit; the lowest such byte is exact.
    const std::uint64_t hit = (((lf - ones) & ~lf) | ((cr - ones) & ~cr)) & highs;
    if (hit) return i + (static_cast<std::size_t>(std::countr_zero(hit)) >> 3);
  }
  for (; i < n; ++i)
    if (p[i] == '\n' || p[i] == '\r') return i;
  return n;
}

}  // namespace

bool DosLineReader::next(std::string& line, bool* hadBreak) {
  std::string_view view;
  bool got = next(view, hadBreak);
  line.assign(view);
  return got;
}

bool DosLineReader::next(std::string_view& line, bool* hadBreak) {
  crLf_ = inBuffer_ = false;
  // The common case: the line ends in LF or CR LF inside the buffer and holds
  // no other CR, so it is handed out in place.
  if (!ctrlZ_ && pos_ < len_) {
    const char* start = buf_.data() + pos_;
    const std::size_t avail = zpos_ - pos_;
    const std::size_t k = findLfOrCr(start, avail);
    const bool lf = k < avail && start[k] == '\n';
    if (lf || (k + 1 < avail && start[k] == '\r' && start[k + 1] == '\n')) {
      line = std::string_view(start, k);
      inBuffer_ = true;
      crLf_ = !lf;
      pos_ += k + (lf ? 1 : 2);
      if (hadBreak) *hadBreak = true;
      return true;
    }
  }
  return nextCopied(line, hadBreak);
}

// Any other line: one that straddles two reads, holds a CR inside, or ends at
// a Ctrl-Z or at the end of the file. Its bytes are copied without any CR.
bool DosLineReader::nextCopied(std::string_view& line, bool* hadBreak) {
  copy_.clear();
  bool any = false;
  // Whole runs of the buffer at a time: a line end or the buffer's end is
  // found with memchr, not byte by byte.
  while (!ctrlZ_ && (pos_ < len_ || fill())) {
    const char* start = buf_.data() + pos_;
    std::size_t avail = zpos_ - pos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
    std::size_t run = nl ? static_cast<std::size_t>(nl - start) : avail;
    const bool atZ = !nl && zpos_ < len_;
    appendWithoutCr(copy_, start, run);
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
      line = copy_;
      if (hadBreak) *hadBreak = true;
      return true;
    }
  }
  line = copy_;
  if (hadBreak) *hadBreak = false;
  return any && !failed_;
}

Status readDosLines(const std::string& path, std::vector<std::string>& lines) {
  DosLineReader reader;
  Status st = reader.open(path);
  if (st != Status::Ok) return st;
  std::string line;
  while (reader.next(line)) lines.push_back(line);
  return reader.failed() ? Status::Error : Status::Ok;
}

std::string dosLine(std::string_view text) {
  std::string out(text);
  out += "\r\n";
  return out;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace platform
