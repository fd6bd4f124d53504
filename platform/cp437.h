#pragma once
// The PC character set (code page 437) and Unicode: the one table both
// programs draw with on a UTF-8 terminal.

#include <string>

namespace platform {

/// The Unicode code point of byte `b`: the table for 0x80-0xFF, the byte
/// itself below (control codes included).
char32_t cp437ToUnicode(unsigned char b);

/// The byte that shows `cp` in code page 437 (itself below 0x80), or -1 when
/// code page 437 has no such character.
int unicodeToCp437(char32_t cp);

/// The plain lower-case ASCII letters a PC letter with an accent stands for
/// ("e" for 0x82, "ss" for 0xE1), or empty for a byte below 0x80 and for a
/// PC character that is no such letter.
const char* cp437PlainLetters(unsigned char b);

/// `cp` as UTF-8, appended to `out`.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace platform
