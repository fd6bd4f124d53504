#include "platform/pc_colour.h"

#include <gtest/gtest.h>

namespace {

TEST(PcColour, EachPcColourHasItsAnsiNumber) {
  struct Case {
    int pc, ansi;
    const char* name;
  } cases[] = {
      {0, 0, "black"}, {1, 4, "blue"},    {2, 2, "green"}, {3, 6, "cyan"},
      {4, 1, "red"},   {5, 5, "magenta"}, {6, 3, "brown"}, {7, 7, "grey"},
      // Only the low three bits count: brightness and the background are not the colour.
      {0x09, 4, "bright blue"}, {0x1C, 1, "bright red on blue"}, {0xFE, 3, "yellow on white, blinking"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ansi, platform::ansiColourOf(c.pc)) << c.name;
  static_assert(platform::ansiColourOf(1) == 4, "usable where a constant is needed");
}

}  // namespace
