#include "setup/console/cp437.h"

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace console {

char32_t cp437ToUnicode(std::uint8_t ch) {
  if (ch < 0x20 || ch == 0x7F) return U' ';
  return platform::cp437ToUnicode(ch);
}

int unicodeToCp437(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return -1;
  return platform::unicodeToCp437(cp);
}

std::string utf8ToCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : platform::decodeUtf8(text)) {
    // Control codes typed into the text (a line end) keep their meaning.
    int ch = cp < 0x80 ? static_cast<int>(cp) : unicodeToCp437(cp);
    out += static_cast<char>(ch < 0 ? '?' : ch);
  }
  return out;
}

}  // namespace console
