#pragma once
// The PC character set shown on a UTF-8 terminal (the local console).

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

/// The Unicode code point of CP437 byte `b` (0x80-0xFF; below 0x80 the byte
/// itself, so control codes and escape sequences pass unchanged).
std::uint32_t cp437ToUnicode(unsigned char b);

/// `bytes` in CP437 as UTF-8.
std::string cp437ToUtf8(std::string_view bytes);

/// UTF-8 typed at the local console turned back into CP437 bytes, whatever
/// way the bytes are split across reads. A character CP437 does not have, or
/// a broken sequence, gives "?".
class Utf8ToCp437 {
 public:
  void input(std::string_view bytes, std::string& out);

 private:
  std::uint32_t cp_ = 0;
  int need_ = 0;  // continuation bytes still to come
};

}  // namespace kit
