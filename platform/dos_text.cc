#include "platform/dos_text.h"

#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"
#include "platform/descriptor_io.h"
#include "platform/regular_file.h"

namespace platform {

Status DosLineReader::open(const std::string& path, bool followLinks) {
  Status status = openRegularFile(path, owned_, nullptr, {O_RDONLY, 0644, followLinks});
  if (status != Status::Ok) return status;
  fd_ = owned_.get();
  pos_ = len_ = zpos_ = lastNl_ = 0;
  eof_ = failed_ = ctrlZ_ = crLf_ = inBuffer_ = false;
  long_ = heldCopy_ = tooLong_ = longEnded_ = false;
  return Status::Ok;
}

void DosLineReader::attach(int fd) {
  owned_.reset();
  fd_ = fd;
  pos_ = len_ = zpos_ = lastNl_ = 0;
  eof_ = failed_ = ctrlZ_ = crLf_ = inBuffer_ = false;
  long_ = heldCopy_ = tooLong_ = longEnded_ = false;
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
  return true;
}

bool DosLineReader::next(std::string& line, bool* hadBreak) {
  std::string_view view;
  bool got = next(view, hadBreak);
  line.assign(view);
  return got;
}

bool DosLineReader::nextSlow(std::string_view& line, bool* hadBreak) {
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
  if (!ctrlZ_ && pos_ < len_ && detail::findLineFeed(buf_.get() + pos_, zpos_ - pos_)) {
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
