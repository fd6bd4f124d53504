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
  /// Colour indices as the terminal numbers them (ANSI order: 1 red, 4 blue),
  /// 0-15 with bold turning 0-7 into 8-15 as on a BBS terminal.
  int fg = 7;
  int bg = 0;
  bool bold = false;
  bool blink = false;
  /// The cell's colours as a PC text attribute byte (PC order: 1 blue,
  /// 4 red): foreground | background << 4 | blink << 7.
  int attr() const { return pcColour(fg) | (pcColour(bg) & 0x07) << 4 | (blink ? 0x80 : 0); }
  /// The PC colour number (1 blue, 4 red, +8 bright) of a terminal index.
  static int pcColour(int ansi) {
    static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kPc[ansi & 7] | (ansi & 8);
  }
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
