/*
 * Decodes UTF-8 through one state machine, Utf8Decoder, which decodeUtf8 and decodeFirstUtf8 both
 * feed byte by byte and end with finish when the text runs out, so they judge bad input alike. A
 * lead byte sets how many continuation bytes must follow and the least code point for that length.
 * appendUtf8 goes the other way, choosing the length by the size of the code point.
 */
#include "platform/utf8.h"

namespace platform {
namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::size_t Utf8Decoder::push(unsigned char b, char32_t out[2]) {
  std::size_t n = 0;
  if (need_ > 0) {
    if (isContinuation(b)) {
      cp_ = (cp_ << 6) | (b & 0x3F);
      if (--need_ > 0) return 0;
      // The range can be judged only once the last byte is in: E0 80 AF adds up to 0x2F, below the
      // 0x800 of a three-byte form, and becomes one replacement.
      bool valid = cp_ >= smallest_ && cp_ <= 0x10FFFF && !(cp_ >= 0xD800 && cp_ <= 0xDFFF);
      out[0] = valid ? cp_ : kReplacementCharacter;
      return 1;
    }
    // A new character before the open one ended: the open one is lost.
    out[n++] = kReplacementCharacter;
    // Byte b is then read as a fresh start, so C3 41 gives the replacement and "A".
    need_ = 0;
  }
  if (b < 0x80) {
    out[n++] = b;
  } else if ((b & 0xE0) == 0xC0) {
    cp_ = b & 0x1F;
    smallest_ = 0x80;
    need_ = 1;
  } else if ((b & 0xF0) == 0xE0) {
    cp_ = b & 0x0F;
    smallest_ = 0x800;
    need_ = 2;
  } else if ((b & 0xF8) == 0xF0) {
    cp_ = b & 0x07;
    smallest_ = 0x10000;
    need_ = 3;
  } else {
    // A stray continuation byte, or F8 to FF, which start nothing.
    out[n++] = kReplacementCharacter;
  }
  return n;
}

bool Utf8Decoder::finish(char32_t& cp) {
  if (need_ == 0) return false;
  need_ = 0;
  cp = kReplacementCharacter;
  return true;
}

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  Utf8Decoder d;
  char32_t got[2] = {};
  // append gets a pointer to got and reads it only after push has filled it; a count of 0 adds
  // nothing.
  for (unsigned char b : text) out.append(got, d.push(b, got));
  char32_t last;
  if (d.finish(last)) out += last;
  return out;
}

std::size_t decodeFirstUtf8(std::string_view text, char32_t& cp) {
  Utf8Decoder d;
  char32_t got[2] = {};
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t n = d.push(static_cast<unsigned char>(text[i]), got);
    // Two results mean byte i cut the sequence short: it is not part of it.
    if (n == 2) {
      cp = got[0];
      // For E2 82 41 this is 2, so a caller that moves on by the length meets the 41 next.
      return i;
    }
    if (n == 1) {
      cp = got[0];
      return i + 1;
    }
  }
  if (d.finish(cp)) return text.size();
  return 0;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace platform
