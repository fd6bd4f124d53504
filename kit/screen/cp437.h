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

}  // namespace kit
