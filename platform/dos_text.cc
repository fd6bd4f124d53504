#include "platform/dos_text.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform {

Status DosLineReader::open(const std::string& path) {
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return errno == ENOENT || errno == ENOTDIR ? Status::NotFound : Status::Error;
  owned_.reset(raw);
  struct stat st;
  if (::fstat(raw, &st) != 0 || S_ISDIR(st.st_mode)) {
    owned_.reset();
    return Status::Error;
  }
  fd_ = raw;
  pos_ = len_ = 0;
  eof_ = failed_ = ctrlZ_ = false;
  return Status::Ok;
}

void DosLineReader::attach(int fd) {
  owned_.reset();
  fd_ = fd;
  pos_ = len_ = 0;
  eof_ = failed_ = ctrlZ_ = false;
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

}  // namespace

bool DosLineReader::next(std::string& line, bool* hadBreak) {
  line.clear();
  bool any = false;
  // Whole runs of the buffer at a time: a line end, a Ctrl-Z or the buffer's
  // end is found with memchr, not byte by byte.
  while (!ctrlZ_ && (pos_ < len_ || fill())) {
    const char* start = buf_.data() + pos_;
    std::size_t avail = len_ - pos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
    std::size_t run = nl ? static_cast<std::size_t>(nl - start) : avail;
    if (const char* z = static_cast<const char*>(std::memchr(start, kCtrlZ, run))) {
      run = static_cast<std::size_t>(z - start);
      appendWithoutCr(line, start, run);
      any = any || run > 0;
      ctrlZ_ = true;
      eof_ = true;
      len_ = pos_ = pos_ + run + 1;
      break;
    }
    appendWithoutCr(line, start, run);
    any = any || run > 0 || nl;
    pos_ += run;
    if (nl) {
      ++pos_;
      if (hadBreak) *hadBreak = true;
      return true;
    }
  }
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
