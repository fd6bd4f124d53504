#pragma once
// The one UTF-8 decoder: strict, so that no malformed input can smuggle in a
// byte the reader would act on. An overlong form (C0 80 for NUL), a surrogate,
// a code point past U+10FFFF, a stray continuation byte, a byte that never
// starts a sequence and a sequence cut short each become one U+FFFD and never
// the code point they seem to spell.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/// What an invalid sequence decodes to.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// Decodes UTF-8 that arrives a byte at a time, in pieces split anywhere.
class Utf8Decoder {
 public:
  /// Takes byte `b`; writes to `out` the code points it completes and returns
  /// how many (0 while a sequence is open, 1, or 2 when `b` cuts short an open
  /// sequence: the replacement for it, then what `b` itself gives).
  std::size_t push(unsigned char b, char32_t out[2]);

  /// Ends the input: true, with the replacement in `cp`, when a sequence was
  /// left open; the decoder is then empty again.
  bool finish(char32_t& cp);

  /// True while a sequence has begun and not ended.
  bool pending() const { return need_ > 0; }

 private:
  char32_t cp_ = 0;
  char32_t smallest_ = 0;  // the least code point the open sequence's length may carry
  int need_ = 0;           // continuation bytes still to come
};

/// `cp` as UTF-8, appended to `out`: the one encoder.
void appendUtf8(std::string& out, char32_t cp);

/// Every code point of `text`, invalid sequences replaced as the stream form
/// does (a sequence cut short by the end of `text` included).
std::u32string decodeUtf8(std::string_view text);

/// The first character of `text`: its length in bytes and, in `cp`, its code
/// point; an invalid sequence gives the replacement and the length of the
/// bytes it covers (at least 1). 0 only for empty `text`.
std::size_t decodeFirstUtf8(std::string_view text, char32_t& cp);

}  // namespace platform
