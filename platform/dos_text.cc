#include "platform/dos_text.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool DosLineReader::next(std::string& line, bool* hadBreak) {
  line.clear();
  bool any = false;
  for (;;) {
    if (pos_ >= len_ && !fill()) break;
    if (ctrlZ_) break;
    while (pos_ < len_) {
      char c = buf_[pos_++];
      if (c == kCtrlZ) {
        ctrlZ_ = true;
        eof_ = true;
        len_ = pos_;
        break;
      }
      any = true;
      if (c == '\n') {
        if (hadBreak) *hadBreak = true;
        return true;
      }
      if (c != '\r') line.push_back(c);
    }
    if (ctrlZ_) break;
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
