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

std::size_t decodeUtf8(std::string_view text, char32_t& cp) {
  if (text.empty()) return 0;
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF5 ? 4
                  : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (len == 0 || text.size() < len) return 0;
  cp = len == 1 ? lead : lead & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (next & 0x3F);
  }
  // Overlong forms and surrogates are not well-formed.
  static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[len] || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) return 0;
  return len;
}

std::string utf8ToCp437(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    char32_t cp;
    std::size_t len = decodeUtf8(text, cp);
    if (len > 1) {
      int ch = unicodeToCp437(cp);
      out += static_cast<char>(ch < 0 ? '?' : ch);
    } else {
      out += text[0];
      len = 1;
    }
    text.remove_prefix(len);
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) { platform::appendUtf8(out, cp); }

}  // namespace console
