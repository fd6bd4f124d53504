/*
 * Turns blank-separated words into one PC attribute byte: each word is upper-cased, looked up in a
 * fixed table and folded into colour, intensity and blink state that is packed at the end.
 */
#include "kit/screen/colour_words.h"

#include <cctype>
#include <string>

#include "platform/ascii.h"

namespace kit {
namespace {

struct ColourWord {
  const char* word;
  int colour;  // 0-7, or -1 BRIGHT, -2 FLASHING
};

constexpr ColourWord kWords[] = {
    {"BLACK", 0}, {"BLUE", 1},   {"GREEN", 2},   {"CYAN", 3},       {"RED", 4},
    {"MAGENTA", 5}, {"YELLOW", 6}, {"BROWN", 6}, {"WHITE", 7},      {"GREY", 7},
    {"BRIGHT", -1}, {"FLASHING", -2},
};

using platform::isBlank;

}  // namespace

int colourFromWords(std::string_view words) {
  int fg = 7, bg = 0;
  bool bright = false, flashing = false, haveFg = false;
  std::size_t i = 0;
  while (i < words.size()) {
    while (i < words.size() && isBlank(words[i])) ++i;
    std::size_t start = i;
    while (i < words.size() && !isBlank(words[i])) ++i;
    if (start == i) break;
    std::string word;
    for (std::size_t k = start; k < i; ++k)
      word.push_back(platform::upperAscii(words[k]));
    for (const auto& w : kWords) {
      if (word != w.word) continue;
      if (w.colour == -1) {
        bright = true;
      } else if (w.colour == -2) {
        flashing = true;
      } else if (!haveFg) {
        fg = w.colour;
        haveFg = true;
      } else {
        // Each further colour word overwrites the background, so the last one wins.
        bg = w.colour;
      }
      break;
    }
  }
  // "bright yellow blue" gives 6 | 0x08 | 0x10 = 0x1E; adding "flashing" sets bit 7 as well, for
  // 0x9E.
  return fg | (bright ? 0x08 : 0) | (bg << 4) | (flashing ? 0x80 : 0);
}

}  // namespace kit
