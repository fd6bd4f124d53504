/*
 * Checks, table by table, how curses key codes split into PC scan codes and character codes.
 */
#include "setup/console/keys.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace {

TEST(Keys, CursorAndFunctionKeysGiveThePcScanCode) {
  // F1 to F10 run from 59 to 68, but F11 jumps to 133, so one offset cannot serve all. Keys
  // without a scan code give 0, and still -1 as a character.
  struct Case {
    int key, scan;
  } cases[] = {
      {KEY_UP, 72},    {KEY_DOWN, 80},  {KEY_LEFT, 75},    {KEY_RIGHT, 77},  {KEY_HOME, 71},
      {KEY_END, 79},   {KEY_PPAGE, 73}, {KEY_NPAGE, 81},   {KEY_IC, 82},     {KEY_DC, 83},
      {KEY_F(1), 59},  {KEY_F(10), 68}, {KEY_F(11), 133},  {KEY_F(12), 134}, {KEY_F(20), 0},
      {KEY_MOUSE, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.scan, console::scanCodeOf(c.key)) << c.key;
    EXPECT_EQ(-1, console::charCodeOf(c.key)) << c.key;
  }
}

TEST(Keys, CharacterKeysKeepTheirCode) {
  // 127 and KEY_BACKSPACE both become 8; KEY_ENTER becomes 13, yet a plain 10 stays 10.
  struct Case {
    int key, code;
  } cases[] = {
      {'a', 'a'}, {'Q', 'Q'}, {27, 27}, {13, 13}, {10, 10}, {0xE9, 0xE9},
      {127, 8},   {8, 8},     {KEY_BACKSPACE, 8},   {KEY_ENTER, 13},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, console::charCodeOf(c.key)) << c.key;
}

}  // namespace
