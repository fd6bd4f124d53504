/*
 * Filters control codes and DEL out before the platform's code page 437 conversions: they become a
 * space or -1.
 */
#include "setup/console/cp437.h"

#include "platform/cp437.h"

namespace console {

char32_t cp437ToUnicode(std::uint8_t ch) {
  if (ch < 0x20 || ch == 0x7F) return U' ';
  return platform::cp437ToUnicode(ch);
}

int unicodeToCp437(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return -1;
  return platform::unicodeToCp437(cp);
}

}  // namespace console
