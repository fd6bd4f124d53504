/*
 * Renders a byte stream on an in-memory libvterm terminal and reads the result back. feed()
 * changes the grid, and the query methods ask libvterm afresh each time, so they show the state
 * after the last feed(). text() and findRow() build on row(), so a search cannot match across two
 * rows.
 */
#include "tests/harness/vterm_screen.h"

#include <vterm.h>

#include "platform/cp437.h"

namespace harness {

std::string utf8(std::uint32_t cp) {
  std::string out;
  platform::appendUtf8(out, cp);
  return out;
}

VtScreen::VtScreen(int rows, int cols, bool utf8) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  VTermState* state = vterm_obtain_state(vt_);
  vterm_state_set_bold_highbright(state, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

Cell VtScreen::cell(int r, int c) const {
  VTermScreenCell vc;
  Cell out;
  // A position outside the grid gives the default cell, a grey blank on black.
  if (!vterm_screen_get_cell(screen_, VTermPos{r, c}, &vc)) return out;
  out.ch = vc.chars[0] ? vc.chars[0] : ' ';
  out.bold = vc.attrs.bold;
  out.blink = vc.attrs.blink;
  // Default and RGB colours both fall back to 7; an index above 15 keeps its low four bits, so 20
  // reads as 4.
  if (VTERM_COLOR_IS_DEFAULT_FG(&vc.fg) || !VTERM_COLOR_IS_INDEXED(&vc.fg)) {
    out.fg = 7;
  } else {
    out.fg = vc.fg.indexed.idx & 0x0f;
  }
  // Only 0-7 are raised, so a colour that is already bright is not raised twice.
  if (out.bold && out.fg < 8) out.fg += 8;
  if (VTERM_COLOR_IS_DEFAULT_BG(&vc.bg) || !VTERM_COLOR_IS_INDEXED(&vc.bg)) {
    out.bg = 0;
  } else {
    out.bg = vc.bg.indexed.idx & 0x0f;
  }
  return out;
}

std::string VtScreen::row(int r) const {
  std::string out;
  for (int c = 0; c < cols_; ++c) {
    VTermScreenCell vc;
    if (!vterm_screen_get_cell(screen_, VTermPos{r, c}, &vc)) break;
    if (vc.width == 0) continue;  // right half of a wide character
    out += utf8(vc.chars[0] ? vc.chars[0] : ' ');
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string VtScreen::text() const {
  std::string out;
  // Finds the last row with text; blank rows above it stay as empty lines, and a blank screen
  // gives an empty string.
  int last = rows_ - 1;
  while (last >= 0 && row(last).empty()) --last;
  for (int r = 0; r <= last; ++r) {
    if (r) out += '\n';
    out += row(r);
  }
  return out;
}

bool VtScreen::contains(std::string_view needle) const { return findRow(needle) >= 0; }

int VtScreen::findRow(std::string_view needle) const {
  for (int r = 0; r < rows_; ++r)
    if (row(r).find(needle) != std::string::npos) return r;
  return -1;
}

int VtScreen::cursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int VtScreen::cursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

}  // namespace harness
