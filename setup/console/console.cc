#include "setup/console/console.h"

#include <curses.h>
#include <term.h>
#include <errno.h>
#include <langinfo.h>
#include <termios.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/cleanup.h"
#include "platform/cp437.h"
#include "platform/pc_colour.h"
#include "setup/console/cp437.h"
#include "setup/console/keys.h"

namespace console {
namespace {

SCREEN* gScreen = nullptr;

// The terminal's own sequences for leaving the program's screen, showing
// the cursor and plain colours, as endwin() would send them.
std::string leavingSequence() {
  std::string out;
  for (const char* cap : {"rmcup", "cnorm", "sgr0"}) {
    const char* seq = tigetstr(const_cast<char*>(cap));
    if (seq && seq != reinterpret_cast<char*>(-1)) out += seq;
  }
  return out;
}

// PC colour numbers (black, blue, green, cyan, red, magenta, brown, grey) in
// curses' order.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair 0 is fixed by curses, so grey on black (the usual text) takes it and
// black on black takes pair 7 in its place; 64 pairs are enough for all.
short pairOf(std::uint8_t attr) {
  int index = ((attr >> 4) & 7) * 8 + (attr & 7);
  if (index == 7) return 0;
  if (index == 0) return 7;
  return static_cast<short>(index);
}

void initColours() {
  if (!has_colors()) return;
  start_color();
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  for (int index = 1; index < 64 && index < COLOR_PAIRS; ++index) {
    int fg = index == 7 ? 0 : index & 7;
    int bg = index == 7 ? 0 : index >> 3;
    init_pair(static_cast<short>(index), kCursesColour[fg], kCursesColour[bg]);
  }
}

attr_t attributesOf(std::uint8_t attr) {
  attr_t a = 0;
  if (attr & 0x08) a |= A_BOLD;
  if (attr & 0x80) a |= A_BLINK;
  return a;
}

// Without UTF-8 the frame falls back to the terminal's line drawing.
chtype fallbackOf(std::uint8_t ch) {
  switch (ch) {
    case 0xC9: return ACS_ULCORNER;
    case 0xBB: return ACS_URCORNER;
    case 0xC8: return ACS_LLCORNER;
    case 0xBC: return ACS_LRCORNER;
    case 0xCD: return ACS_HLINE;
    case 0xBA: return ACS_VLINE;
    default: return ch < 0x80 && ch >= 0x20 ? ch : '?';
  }
}

std::string sgrOf(std::uint8_t attr) {
  std::string sgr = "\x1b[0;3" + std::to_string(platform::ansiColourOf(attr)) + ";4" +
                    std::to_string(platform::ansiColourOf(attr >> 4));
  if (attr & 0x08) sgr += ";1";
  if (attr & 0x80) sgr += ";5";
  return sgr + "m";
}

// Plain characters for a terminal without UTF-8.
char32_t fallbackText(std::uint8_t ch) {
  switch (ch) {
    case 0xC9: case 0xBB: case 0xC8: case 0xBC: return U'+';
    case 0xCD: return U'=';
    case 0xBA: return U'|';
    default: return ch < 0x80 && ch >= 0x20 ? ch : U'?';
  }
}

bool printable(int key) { return key >= 0x20 && key != 0x7F && key < 0x100; }

}  // namespace

Console::~Console() { end(); }

void Console::print(std::string_view text) {
  if (utf8_)
    screen_.print(platform::cp437OfText(text));
  else
    screen_.print(text);
}

bool Console::start() {
  std::setlocale(LC_ALL, "");
  utf8_ = ::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // The terminal must come back even when the operator or a hang-up kills
  // us: its modes and the sequence for leaving the screen go into the
  // process's cleanup registry, which a signal's ending runs.
  struct termios modes {};
  const bool isTerminal = ::tcgetattr(0, &modes) == 0;
  gScreen = newterm(nullptr, stdout, stdin);
  if (!gScreen) {
    std::fprintf(stderr, "velmoset needs a terminal (check TERM).\n");
    return false;
  }
  active_ = true;
  if (isTerminal) modesHandle_ = platform::restoreAtExit(0, modes);
  leaveHandle_ = platform::writeAtExit(1, leavingSequence());
  set_escdelay(100);  // a lone ESC counts as ESC after 100 ms
  cbreak();
  noecho();
  nonl();  // Enter arrives as CR, Ctrl+J as LF, as on the PC keyboard
  keypad(stdscr, TRUE);
  initColours();
  screen_ = ScreenModel(std::max(LINES, 1), std::clamp(COLS, 1, 80));
  return true;
}

void Console::end() {
  if (!active_) return;
  screen_.showCursorAtLogical();
  flush();
  const char* rmcup = tigetstr(const_cast<char*>("rmcup"));
  bool swapsScreens = rmcup && rmcup != reinterpret_cast<char*>(-1) && *rmcup;
  endwin();
  delscreen(gScreen);
  gScreen = nullptr;
  active_ = false;
  platform::forgetWrite(leaveHandle_);
  platform::forgetRestore(modesHandle_);
  leaveHandle_ = modesHandle_ = -1;
  // A terminal with a second screen takes our screen away at the end; the
  // last texts (the batch-file example, the error) are drawn again on the
  // terminal's own screen so that they stay.
  if (swapsScreens) replayScreen();
}

void Console::replayScreen() {
  std::string out;
  for (int r = 0; r <= screen_.row(); ++r) {
    int last = screen_.cols() - 1;
    while (last >= 0 && screen_.at(r, last) == Cell{' ', 0x07}) --last;
    out += "\x1b[" + std::to_string(r + 1) + ";1H\x1b[0m\x1b[K";
    int current = -1;
    for (int c = 0; c <= last; ++c) {
      const Cell& cell = screen_.at(r, c);
      if (cell.attr != current) out += sgrOf(cell.attr);
      current = cell.attr;
      char32_t cp = utf8_ ? cp437ToUnicode(cell.ch) : fallbackText(cell.ch);
      platform::appendUtf8(out, cp);
    }
  }
  out += "\x1b[0m\r\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void Console::drawCell(int row, int col) {
  const Cell& cell = screen_.at(row, col);
  attr_t a = attributesOf(cell.attr);
  short pair = pairOf(cell.attr);
  if (!utf8_) {
    mvaddch(row, col, fallbackOf(cell.ch) | a | COLOR_PAIR(pair));
    return;
  }
  wchar_t wide[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.ch)), L'\0'};
  cchar_t cc;
  setcchar(&cc, wide, a, pair, nullptr);
  mvadd_wch(row, col, &cc);
}

void Console::flush() {
  if (!active_) return;
  for (int r = 0; r < screen_.rows(); ++r)
    for (int c = 0; c < screen_.cols(); ++c) drawCell(r, c);
  move(screen_.visibleRow(), screen_.visibleCol());
  refresh();
}

Console::Key Console::nextKey() {
  flush();
  for (;;) {
    Key key;
    int rc;
    if (utf8_) {
      // Characters arrive whole, as code points.
      wint_t wide = 0;
      rc = get_wch(&wide);
      key = {static_cast<int>(wide), rc == KEY_CODE_YES};
    } else {
      rc = getch();
      key = {rc, rc >= KEY_MIN};
    }
    if (key.special && key.code == KEY_RESIZE) continue;  // the screen keeps its size
    if (rc != ERR) return key;
    if (errno == EINTR) continue;
    // The terminal has gone (hang-up, closed input): nothing more can be
    // asked, and nothing has been written.
    end();
    std::exit(1);
  }
}

int Console::readKeyQuiet() {
  if (pending_ >= 0) return std::exchange(pending_, -1);
  screen_.showCursorAtLogical();
  Key key = nextKey();
  if (!key.special && key.code == 0) {
    pending_ = 3;  // Ctrl-@ comes as 0 and 3 on the PC keyboard
    return 0;
  }
  if (!key.special && key.code >= 0x80 && utf8_) {
    int ch = unicodeToCp437(static_cast<char32_t>(key.code));
    return ch < 0 ? '?' : ch;
  }
  int code = charCodeOf(key.code);
  if (code >= 0) return code;
  pending_ = scanCodeOf(key.code);
  return 0;
}

int Console::readKeyEcho() {
  int key = readKeyQuiet();
  if (printable(key) && pending_ < 0) {
    screen_.echo(static_cast<std::uint8_t>(key));
    flush();
  }
  return key;
}

// Backspace takes back one character: in UTF-8 all the bytes of its sequence.
void Console::eraseLast(std::string& text, LineForm form) {
  if (text.empty()) return;
  if (utf8_ && form == LineForm::AsTyped)
    while (text.size() > 1 && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
      text.pop_back();
  text.pop_back();
  screen_.unecho();
}

void Console::readLine(std::string& text, std::size_t width, LineForm form) {
  text.clear();
  pending_ = -1;
  screen_.showCursorAtLogical();
  for (;;) {
    Key key = nextKey();
    int code = key.special ? charCodeOf(key.code) : key.code == 127 ? kKeyBackspace : key.code;
    if (code == kKeyEnter || code == '\n') return;
    if (code == kKeyBackspace) {
      eraseLast(text, form);
      continue;
    }
    // Cursor and function keys, control characters and keys past the
    // field's width are refused.
    if (key.special || code < 0x20 || code == 0x7F) continue;
    int shown = utf8_ ? unicodeToCp437(static_cast<char32_t>(code)) : code;
    if (shown < 0) shown = '?';
    std::string bytes;
    if (form == LineForm::Cp437 || !utf8_)
      // Off a UTF-8 terminal the byte typed is taken for the PC's own.
      bytes = std::string(1, static_cast<char>(shown));
    else
      platform::appendUtf8(bytes, static_cast<char32_t>(code));
    if (text.size() + bytes.size() > width) continue;
    text += bytes;
    screen_.echo(static_cast<std::uint8_t>(shown));
  }
}

}  // namespace console
