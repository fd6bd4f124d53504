#include "setup/console/console.h"

#include <curses.h>
#include <term.h>
#include <errno.h>
#include <langinfo.h>
#include <signal.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "setup/console/cp437.h"
#include "setup/console/keys.h"

namespace console {
namespace {

SCREEN* gScreen = nullptr;

// The terminal must come back even when the operator or a hang-up kills us.
void restoreOnSignal(int sig) {
  if (gScreen) endwin();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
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

// PC colour numbers as ANSI colour numbers.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string sgrOf(std::uint8_t attr) {
  std::string sgr = "\x1b[0;3" + std::to_string(kAnsiColour[attr & 7]) + ";4" +
                    std::to_string(kAnsiColour[(attr >> 4) & 7]);
  if (attr & 0x08) sgr += ";1";
  if (attr & 0x80) sgr += ";5";
  return sgr + "m";
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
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

bool Console::start() {
  std::setlocale(LC_ALL, "");
  utf8_ = ::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  gScreen = newterm(nullptr, stdout, stdin);
  if (!gScreen) {
    std::fprintf(stderr, "velmoset needs a terminal (check TERM).\n");
    return false;
  }
  active_ = true;
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::signal(sig, restoreOnSignal);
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
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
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
      appendUtf8(out, cp);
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

int Console::nextKey() {
  flush();
  for (;;) {
    int key = getch();
    if (key == KEY_RESIZE) continue;  // the screen keeps the size it started with
    if (key != ERR) return key;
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
  int key = nextKey();
  int code = charCodeOf(key);
  if (code >= 0) return code;
  pending_ = scanCodeOf(key);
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

void Console::readLine(std::string& text, std::size_t width) {
  text.clear();
  pending_ = -1;
  screen_.showCursorAtLogical();
  for (;;) {
    int key = nextKey();
    int code = charCodeOf(key);
    if (code == kKeyEnter || code == '\n') return;
    if (code == kKeyBackspace) {
      if (!text.empty()) {
        text.pop_back();
        screen_.unecho();
      }
      continue;
    }
    // Cursor and function keys, control characters and keys past the
    // field's width are refused.
    if (!printable(code) || text.size() >= width) continue;
    text.push_back(static_cast<char>(code));
    screen_.echo(static_cast<std::uint8_t>(code));
  }
}

}  // namespace console
