/*
 * Converts between CP437 and UTF-8 one byte at a time, the typed direction through a decoder that
 * keeps its state between calls.
 */
#include "kit/screen/cp437.h"

#include "platform/cp437.h"

namespace kit {

void Utf8ToCp437::input(std::string_view bytes, std::string& out) {
  char32_t got[2];
  // Unsigned, so bytes from 0x80 up do not turn negative.
  for (unsigned char b : bytes) {
    std::size_t n = decoder_.push(b, got);
    for (std::size_t i = 0; i < n; ++i) {
      int c = platform::unicodeToCp437(got[i]);
      out += c < 0 ? '?' : static_cast<char>(c);
    }
  }
}

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) platform::appendUtf8(out, platform::cp437ToUnicode(b));
  return out;
}

}  // namespace kit
