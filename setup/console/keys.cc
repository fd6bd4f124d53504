/*
 * Translates curses key codes to PC ones. The console asks charCodeOf first and, when that gives
 * -1, returns 0 and holds scanCodeOf's result for the next read.
 */
#include "setup/console/keys.h"

#include <curses.h>

namespace console {
namespace {

struct ScanEntry {
  int curses;
  int scan;
};

constexpr ScanEntry kScanCodes[] = {
    {KEY_UP, 72},    {KEY_DOWN, 80},  {KEY_LEFT, 75},   {KEY_RIGHT, 77},
    {KEY_HOME, 71},  {KEY_END, 79},   {KEY_PPAGE, 73},  {KEY_NPAGE, 81},
    {KEY_IC, 82},    {KEY_DC, 83},    {KEY_B2, 76},     {KEY_F(11), 133},
    {KEY_F(12), 134},
};

}  // namespace

int scanCodeOf(int cursesKey) {
  // F1 to F10 are 59 to 68 in a row.
  if (cursesKey >= KEY_F(1) && cursesKey <= KEY_F(10)) return 59 + (cursesKey - KEY_F(1));
  for (const auto& e : kScanCodes)
    if (e.curses == cursesKey) return e.scan;
  return 0;
}

int charCodeOf(int cursesKey) {
  if (cursesKey == KEY_BACKSPACE) return kKeyBackspace;
  if (cursesKey == KEY_ENTER) return kKeyEnter;
  // Plain bytes pass through, with 127 read as Backspace; curses' own key codes lie above 255 and
  // fall to -1.
  if (cursesKey >= 0 && cursesKey < 256) return cursesKey == 127 ? kKeyBackspace : cursesKey;
  return -1;
}

}  // namespace console
