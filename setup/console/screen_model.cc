/*
 * Keeps the screen as one row-by-row array of cells, changed through two cursors: print and
 * clearToEnd work at the logical one, echo and unecho at the visible one. Advancing past the last
 * row scrolls, so both stay inside the grid. Echo lands wherever showCursorAtLogical last put the
 * visible cursor, plus what was typed since.
 */
#include "setup/console/screen_model.h"

#include <algorithm>

namespace console {

ScreenModel::ScreenModel(int rows, int cols)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)),
      cells_(static_cast<std::size_t>(rows_ * cols_)) {}

void ScreenModel::moveTo(int row, int col) {
  row_ = std::clamp(row, 0, rows_ - 1);
  col_ = std::clamp(col, 0, cols_ - 1);
}

void ScreenModel::scrollUp() {
  std::copy(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(), Cell{' ', attr_});
  ++scrolls_;
  // Both cursors ride up with the text they stand in.
  vrow_ = std::max(vrow_ - 1, 0);
  row_ = std::max(row_ - 1, 0);
}

void ScreenModel::newLine(int& row, int& col) {
  col = 0;
  if (row + 1 < rows_) {
    ++row;
    return;
  }
  // scrollUp moves row_ and vrow_ up; the row being advanced stays on the
  // last row, which is the new blank one.
  int keep = row;
  scrollUp();
  row = keep;
}

void ScreenModel::print(std::string_view text) {
  for (char c : text) {
    if (c == '\n') {
      newLine(row_, col_);
      continue;
    }
    cells_[index(row_, col_)] = Cell{static_cast<std::uint8_t>(c), attr_};
    // The wrap is immediate: filling the last cell of the last row already scrolls.
    if (++col_ >= cols_) newLine(row_, col_);
  }
}

void ScreenModel::clearToEnd() {
  std::fill(cells_.begin() + index(row_, col_), cells_.end(), Cell{' ', attr_});
}

void ScreenModel::putCell(int row, int col, std::uint8_t ch, std::uint8_t attr) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  cells_[index(row, col)] = Cell{ch, attr};
}

void ScreenModel::showCursorAtLogical() {
  vrow_ = row_;
  vcol_ = col_;
}

void ScreenModel::echo(std::uint8_t ch) {
  cells_[index(vrow_, vcol_)] = Cell{ch, attr_};
  if (++vcol_ < cols_) return;
  vcol_ = 0;
  if (vrow_ + 1 < rows_) {
    ++vrow_;
    return;
  }
  // Undoes scrollUp's step for the visible cursor only; the logical one still rides up with its
  // text.
  int keep = vrow_;
  scrollUp();
  vrow_ = keep;
}

void ScreenModel::unecho() {
  // With 80 columns, row 5 column 0 steps back to row 4 column 79; at the top left nothing is
  // blanked.
  if (vcol_ > 0) {
    --vcol_;
  } else if (vrow_ > 0) {
    --vrow_;
    vcol_ = cols_ - 1;
  } else {
    return;
  }
  cells_[index(vrow_, vcol_)] = Cell{' ', attr_};
}

}  // namespace console
