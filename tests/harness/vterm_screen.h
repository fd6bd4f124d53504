#pragma once
// A terminal as a caller sees it: bytes go in, rows, cursor and cell colours
// come out. Backed by libvterm, with bold turning colours 0-7 into 8-15 as on
// a BBS terminal.

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace harness {

struct Cell {
  std::uint32_t ch = ' ';
  int fg = 7;          ///< 0-15, bright colours 8-15 (bold or an explicit bright index)
  int bg = 0;          ///< 0-7 (0-15 if the program used bright backgrounds)
  bool bold = false;
  bool blink = false;
  /// The cell's colours as a PC text attribute byte: fg | bg << 4 | blink << 7.
  int attr() const { return (fg & 0x0f) | ((bg & 0x07) << 4) | (blink ? 0x80 : 0); }
};

class VtScreen {
 public:
  /// `utf8` false makes every byte one character (a CP437 caller's terminal
  /// shows bytes, not UTF-8 sequences).
  VtScreen(int rows = 25, int cols = 80, bool utf8 = true);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void feed(std::string_view bytes);

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  /// Text of row `r` (counted from 0) in UTF-8, trailing blanks removed.
  std::string row(int r) const;
  /// All rows joined with "\n", trailing blank rows removed.
  std::string text() const;
  bool contains(std::string_view needle) const;
  /// The first row (from 0) that contains `needle`, or -1.
  int findRow(std::string_view needle) const;

  Cell cell(int r, int c) const;
  int cursorRow() const;
  int cursorCol() const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_, cols_;
};

/// One Unicode code point as UTF-8.
std::string utf8(std::uint32_t cp);

}  // namespace harness
