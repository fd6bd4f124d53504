#include "kit/screen/cp437.h"

#include "platform/cp437.h"

namespace kit {
namespace {

char cp437For(std::uint32_t cp) {
  int b = platform::unicodeToCp437(cp);
  return b < 0 ? '?' : static_cast<char>(b);
}

}  // namespace

void Utf8ToCp437::input(std::string_view bytes, std::string& out) {
  for (unsigned char b : bytes) {
    if (need_ > 0 && (b & 0xC0) == 0x80) {
      cp_ = (cp_ << 6) | (b & 0x3F);
      if (--need_ == 0) out += cp437For(cp_);
      continue;
    }
    if (need_ > 0) {
      // A sequence cut short by a new character.
      out += '?';
      need_ = 0;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if ((b & 0xE0) == 0xC0) {
      cp_ = b & 0x1F;
      need_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp_ = b & 0x0F;
      need_ = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp_ = b & 0x07;
      need_ = 3;
    } else {
      out += '?';
    }
  }
}

std::uint32_t cp437ToUnicode(unsigned char b) { return platform::cp437ToUnicode(b); }

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) platform::appendUtf8(out, platform::cp437ToUnicode(b));
  return out;
}

}  // namespace kit
