#pragma once
// The utility's text screen as cells of (character, attribute), with the
// logical cursor that output goes to and the visible cursor that echo uses.
// Pure: nothing here touches the terminal, so it is tested on its own.

#include <cstdint>
#include <string_view>
#include <vector>

namespace console {

/// One character cell: a byte of the PC character set and a PC text attribute.
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class ScreenModel {
 public:
  /// A blank screen of `rows` x `cols` cells in light grey on black.
  ScreenModel(int rows = 25, int cols = 80);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }

  /// Moves the logical cursor, kept inside the screen.
  void moveTo(int row, int col);
  int row() const { return row_; }
  int col() const { return col_; }

  void setAttr(std::uint8_t attr) { attr_ = attr; }
  std::uint8_t attr() const { return attr_; }

  /// Prints at the logical cursor: "\n" goes to column 0 of the next row, a
  /// character in the last column wraps, and moving below the last row
  /// scrolls the whole screen up by one row.
  void print(std::string_view text);

  /// Fills from the logical cursor to the last cell with spaces in the current
  /// attribute; the cursor stays.
  void clearToEnd();

  /// Puts one character into a cell without moving either cursor.
  void putCell(int row, int col, std::uint8_t ch, std::uint8_t attr);

  /// The visible cursor, where the console shows its cursor and echoes keys.
  int visibleRow() const { return vrow_; }
  int visibleCol() const { return vcol_; }
  /// Puts the visible cursor at the logical cursor (before every prompt).
  void showCursorAtLogical();

  /// Echoes one typed character at the visible cursor in the current attribute
  /// and moves the visible cursor on; the logical cursor does not move (unless
  /// the echo scrolls the screen, which carries it up with the text).
  void echo(std::uint8_t ch);
  /// Takes back the last echoed character: the visible cursor steps back one
  /// cell (to the end of the row above at column 0) and blanks it.
  void unecho();

  /// How many rows the screen has scrolled since it was made.
  long scrolls() const { return scrolls_; }

 private:
  int index(int row, int col) const { return row * cols_ + col; }
  void scrollUp();
  void newLine(int& row, int& col);

  int rows_, cols_;
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0;
  int vrow_ = 0, vcol_ = 0;
  std::uint8_t attr_ = 0x07;
  long scrolls_ = 0;
};

}  // namespace console
