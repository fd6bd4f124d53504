#pragma once
// DOS text files: lines end in CR LF (or LF alone) on disk; a reader drops
// the CR of each line's CR LF and stops at a Ctrl-Z byte. Any other CR is a
// byte of its line. A line longer than kMaxLineBytes is never held whole.

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/file_status.h"
#include "platform/unique_fd.h"

namespace platform {

constexpr char kCtrlZ = 0x1a;

/// The most bytes a line may have before its LF (its CR included) to be
/// handed out as text: far above any real line of an alias, configuration or
/// drop file. A longer line is too long: it is never held in memory whole.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

namespace detail {

/// How the line reader compares bytes to find line feeds: the widest way the
/// processor has (32 bytes a compare with AVX2), or 16 at a time (SSE2, the
/// way of every x86-64 processor; byte by byte elsewhere).
enum class LineFeedSearch { Widest, Narrow };

/// The offsets of the line feeds in the whole 64-byte blocks at the start of
/// `text`, found as the line reader finds them, `how` it is told: every way
/// must find the same ones.
std::vector<std::size_t> blockLineFeeds(std::string_view text, LineFeedSearch how);

}  // namespace detail

/// Streams the lines of a DOS text file with a fixed-size buffer, so a file of
/// a million lines costs no more memory than one of ten.
class DosLineReader {
 public:
  DosLineReader() : DosLineReader(64 * 1024) {}
  /// A reader whose buffer holds `bufferSize` bytes (at least one) instead of
  /// the default 64 KiB: a rewrite that passes whole runs on gains by more.
  /// The buffer is not cleared: only what read(2) put in it is ever looked at.
  explicit DosLineReader(std::size_t bufferSize)
      : bufSize_(bufferSize > 0 ? bufferSize : 1), buf_(std::make_unique_for_overwrite<char[]>(bufSize_)) {}

  /// Opens `path` for reading (openRegularFile: never waiting, only a regular
  /// file, a symbolic link at its last part followed only with
  /// `followLinks`). NotFound when it does not exist, Error when it exists but
  /// cannot be read or is no regular file (a directory, FIFO, device).
  Status open(const std::string& path, bool followLinks = true);

  /// Reads from an already open descriptor, which stays owned by the caller.
  void attach(int fd);

  /// The next line without its line break (LF, or CR LF: only a CR right
  /// before the LF is part of the break; any other CR, one at the end of the
  /// text included, is a byte of the line). Returns false at the end of the readable text (end of
  /// file or Ctrl-Z) or on a read error (see failed()). A last line without a
  /// line break is returned like any other; `hadBreak` tells which it was.
  /// A line too long (kMaxLineBytes) comes out as an empty line with
  /// lastLineTooLong() set, its bytes skipped, unless passLongLines() is on.
  bool next(std::string& line, bool* hadBreak = nullptr);

  /// As next() above, but `line` is a view that stays valid until the next
  /// call; it points into the read buffer when the line lies wholly inside it.
  bool next(std::string_view& line, bool* hadBreak = nullptr) {
    // The common case, inline (a rewrite takes every line of the file): the
    // line ends in a LF inside the buffer and is handed out in place. Its
    // end comes from a list of the buffer's line feeds found many at a time,
    // so that a line costs no search and no branch on where its end lies.
    if (!long_ && !ctrlZ_) {
      if (endAt_ == endCount_) findLineEnds();
      if (endAt_ < endCount_) {
        const std::size_t nl = ends_[endAt_++];
        const std::size_t k = nl - pos_;
        if (k <= kMaxLineBytes) {
          const char* start = buf_.get() + pos_;
          crLf_ = k > 0 && start[k - 1] == '\r';
          tooLong_ = longEnded_ = false;
          inBuffer_ = true;
          line = std::string_view(start, k - (crLf_ ? 1 : 0));
          pos_ = nl + 1;
          if (hadBreak) *hadBreak = true;
          return true;
        }
      }
    }
    return nextSlow(line, hadBreak);
  }

  /// Moves past the whole lines left in the read buffer that hold none of
  /// `needles` (A to Z in either case) anywhere in their bytes on disk, so
  /// that next() returns the first line that may hold one. For a scan that
  /// only cares about lines naming somebody: the lines it skips are ones
  /// next() would have returned and the scan would have passed over. It never
  /// reads the file, never moves into a line or past a Ctrl-Z, and does
  /// nothing inside a line too long, or when a needle is empty or holds a LF.
  void skipLinesWithout(std::span<const std::string_view> needles);

  /// With `on`, a line too long comes out of next() as a series of pieces
  /// that are its bytes exactly as on disk, CRs and the closing LF included,
  /// each with lastLineTooLong() set; the last piece has longLineEnded() set
  /// (and may be empty, at the end of the file), `hadBreak` telling whether
  /// it ended in a LF. For a copy that passes such a line through unchanged.
  void passLongLines(bool on) { passLong_ = on; }
  /// True when the last line from next() was too long (see next()).
  bool lastLineTooLong() const { return tooLong_; }
  /// True when the last piece of a long line passed through ends that line.
  bool longLineEnded() const { return longEnded_; }

  /// True when the last line from next() stands in the read buffer followed
  /// there by CR LF: its bytes on disk are exactly that line and CR LF.
  bool lastLineIsCrLf() const { return crLf_; }
  /// True when the last line's view points into the read buffer (not a copy).
  bool lastLineInBuffer() const { return inBuffer_; }
  /// True when the next call of next() is served from the buffer without a
  /// read, so views into the buffer from earlier calls stay valid through it.
  bool nextIsBuffered() const {
    if (long_ || !passLong_) return false;  // a long line may be read on from the file
    return ctrlZ_ || (pos_ < len_ && (pos_ < lastNl_ || zpos_ < len_));
  }

  bool failed() const { return failed_; }
  /// True when reading stopped at a Ctrl-Z byte rather than the end of file.
  bool stoppedAtCtrlZ() const { return ctrlZ_; }

 private:
  bool nextSlow(std::string_view& line, bool* hadBreak);
  bool nextSlowFrom(std::string_view& line, bool* hadBreak);
  void findLineEnds();
  // Forgets the line feeds found ahead: pos_ moved by other means than next().
  void forgetLineEnds() {
    endAt_ = endCount_ = 0;
    scanEnd_ = pos_;
  }
  bool fill();
  bool nextCopied(std::string_view& line, bool* hadBreak);
  bool nextLongPiece(std::string_view& piece, bool* hadBreak);

  UniqueFd owned_;
  int fd_ = -1;
  std::size_t bufSize_;
  std::unique_ptr<char[]> buf_;
  std::string copy_;  // a line that straddles two reads: never over kMaxLineBytes
  // zpos_: the buffer's first Ctrl-Z (len_ without one); lastNl_: one past its
  // last line feed before zpos_ (0 without one).
  std::size_t pos_ = 0, len_ = 0, zpos_ = 0, lastNl_ = 0;
  bool eof_ = false, failed_ = false, ctrlZ_ = false, crLf_ = false, inBuffer_ = false;
  // long_: inside a line too long, whose start is in copy_ while heldCopy_.
  bool passLong_ = false, long_ = false, heldCopy_ = false, tooLong_ = false, longEnded_ = false;
  // The buffer offsets of the line feeds in [pos_, scanEnd_), ends_[endAt_]
  // up to ends_[endCount_]: found 64 bytes a round, then taken one a line.
  static constexpr std::size_t kEnds = 256;
  std::size_t ends_[kEnds];
  std::size_t endAt_ = 0, endCount_ = 0, scanEnd_ = 0;
};

/// Reads every line of a DOS text file into `lines` (as next() does, a line
/// too long as an empty one), with any CR left inside a line taken out: for
/// files read for their values (configuration, drop files), never rewritten.
Status readDosLines(const std::string& path, std::vector<std::string>& lines);

/// `text` followed by CR LF, the line end every file of ours is written with.
std::string dosLine(std::string_view text);

}  // namespace platform
