#pragma once
// DOS text files: lines end in CR LF on disk; a reader drops carriage returns
// and stops at a Ctrl-Z byte. Lines are read whole, however long they are.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_status.h"
#include "platform/unique_fd.h"

namespace platform {

constexpr char kCtrlZ = 0x1a;

/// Streams the lines of a DOS text file with a fixed-size buffer, so a file of
/// a million lines costs no more memory than one of ten.
class DosLineReader {
 public:
  DosLineReader() = default;
  /// A reader whose buffer holds `bufferSize` bytes (at least one) instead of
  /// the default 64 KiB: a rewrite that passes whole runs on gains by more.
  explicit DosLineReader(std::size_t bufferSize) : buf_(bufferSize > 0 ? bufferSize : 1) {}

  /// Opens `path` for reading. NotFound when it does not exist, Error when it
  /// exists but cannot be read (or is a directory).
  Status open(const std::string& path);

  /// Reads from an already open descriptor, which stays owned by the caller.
  void attach(int fd);

  /// The next line without its line break and without any CR byte. Returns
  /// false at the end of the readable text (end of file or Ctrl-Z) or on a
  /// read error (see failed()). A last line without a line break is returned
  /// like any other; `hadBreak` tells which it was.
  bool next(std::string& line, bool* hadBreak = nullptr);

  /// As next() above, but `line` is a view that stays valid until the next
  /// call; it points into the read buffer when the line lies wholly inside it.
  bool next(std::string_view& line, bool* hadBreak = nullptr);

  /// True when the last line from next() stands in the read buffer followed
  /// there by CR LF: its bytes on disk are exactly that line and CR LF.
  bool lastLineIsCrLf() const { return crLf_; }
  /// True when the last line's view points into the read buffer (not a copy).
  bool lastLineInBuffer() const { return inBuffer_; }
  /// True when the next call of next() is served from the buffer without a
  /// read, so views into the buffer from earlier calls stay valid through it.
  bool nextIsBuffered() const {
    return ctrlZ_ || (pos_ < len_ && (pos_ < lastNl_ || zpos_ < len_));
  }

  bool failed() const { return failed_; }
  /// True when reading stopped at a Ctrl-Z byte rather than the end of file.
  bool stoppedAtCtrlZ() const { return ctrlZ_; }

 private:
  bool fill();
  bool nextCopied(std::string_view& line, bool* hadBreak);

  UniqueFd owned_;
  int fd_ = -1;
  std::vector<char> buf_ = std::vector<char>(64 * 1024);
  std::string copy_;  // a line that straddles two reads or holds a CR inside
  // zpos_: the buffer's first Ctrl-Z (len_ without one); lastNl_: one past its
  // last line feed before zpos_ (0 without one).
  std::size_t pos_ = 0, len_ = 0, zpos_ = 0, lastNl_ = 0;
  bool eof_ = false, failed_ = false, ctrlZ_ = false, crLf_ = false, inBuffer_ = false;
};

/// Reads every line of a DOS text file into `lines`.
Status readDosLines(const std::string& path, std::vector<std::string>& lines);

/// `text` followed by CR LF, the line end every file of ours is written with.
std::string dosLine(std::string_view text);

/// write(2) until every byte is out, retrying on EINTR and short writes.
bool writeAll(int fd, std::string_view bytes);

}  // namespace platform
