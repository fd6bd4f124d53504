#pragma once

#include <string_view>

namespace kit {

/// The attribute that colour words give, as in the colour tokens of print()
/// and the colour keywords of the configuration file: grey on black to start;
/// the first of BLACK BLUE GREEN CYAN RED MAGENTA YELLOW WHITE BROWN GREY sets
/// the foreground, a later one the background; BRIGHT adds intensity and
/// FLASHING blink; other words are ignored; case does not matter.
int colourFromWords(std::string_view words);

}  // namespace kit
