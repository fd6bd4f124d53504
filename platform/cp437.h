#pragma once
// The PC character set (code page 437) and Unicode: the one table both
// programs draw with on a UTF-8 terminal.

#include <string>
#include <string_view>

#include "platform/utf8.h"  // appendUtf8, beside the decoder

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

/// UTF-8 `text` in code page 437: each character becomes its byte (ASCII and
/// control codes as they are), a "?" stands for a character code page 437
/// does not have and for each invalid sequence.
std::string utf8ToCp437(std::string_view text);

/// True when `text` is to be read as UTF-8 rather than code page 437: it is
/// valid UTF-8 and holds at least one character of two or more bytes. PC
/// text with accented letters is almost never valid UTF-8 (its letters, 0x80
/// to 0xA5, would each have to follow a box-drawing or Greek byte), so text
/// this rule refuses is taken as code page 437, and so is plain ASCII.
bool readsAsUtf8(std::string_view text);

/// Text from a board or a file in code page 437 as the door shows it: text
/// that readsAsUtf8 is converted by utf8ToCp437, any other text comes back as
/// it is.
std::string cp437OfText(std::string_view text);

}  // namespace platform
