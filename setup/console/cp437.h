#pragma once
// The PC character set as Unicode, for drawing cells on a UTF-8 terminal.

#include <cstdint>

namespace console {

/// The Unicode code point that shows byte `ch` of code page 437. Bytes below
/// 0x20 and 0x7F come out as a space: the utility never prints them.
char32_t cp437ToUnicode(std::uint8_t ch);

/// The byte of code page 437 that shows `cp`, or -1 when it has none.
int unicodeToCp437(char32_t cp);

}  // namespace console
