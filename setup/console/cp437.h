#pragma once
// The PC character set as Unicode, for drawing cells on a UTF-8 terminal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

/// The Unicode code point that shows byte `ch` of code page 437. Bytes below
/// 0x20 and 0x7F come out as a space: the utility never prints them.
char32_t cp437ToUnicode(std::uint8_t ch);

/// The byte of code page 437 that shows `cp`, or -1 when it has none.
int unicodeToCp437(char32_t cp);

/// `text` as cells of code page 437 when it is UTF-8: each well-formed
/// sequence becomes one byte (a "?" without one); other bytes stay as they are.
std::string utf8ToCp437(std::string_view text);

/// `cp` as UTF-8, appended to `out`.
void appendUtf8(std::string& out, char32_t cp);

/// The length of the UTF-8 sequence that `text` starts with, 0 when it does
/// not start with a well-formed one; `cp` receives the code point.
std::size_t decodeUtf8(std::string_view text, char32_t& cp);

}  // namespace console
