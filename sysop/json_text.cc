#include "sysop/json_text.h"

#include "platform/cp437.h"

namespace velmo {

std::string jsonText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A path the sysop typed, or one the configuration holds as typed, is
  // UTF-8 already; the alias files' own bytes are the PC character set.
  const bool utf8 = platform::readsAsUtf8(text);
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c < 0x80 || utf8) {
      out += ch;
    } else {
      platform::appendUtf8(out, platform::cp437ToUnicode(c));
    }
  }
  return out + "\"";
}

}  // namespace velmo
