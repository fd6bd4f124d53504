#pragma once
// Text helpers of the tests: lines as the board's files hold them, and the
// text a caller sees in the door's bytes.

#include <string>
#include <string_view>
#include <vector>

namespace support {

/// `lines` joined, each followed by CR LF.
std::string crlf(const std::vector<std::string>& lines);

/// The text a caller sees, ANSI sequences (ESC [ parameters letter) removed.
std::string plainText(std::string_view bytes);

/// `text` without its trailing blanks, as a screen row reads.
std::string shown(std::string_view text);

/// The change-log lines of a door's or the sysop's log ("alias ..."), each
/// without the time stamp every log line starts with.
std::vector<std::string> aliasLines(std::string_view log);

/// How often `text` occurs in `in` (overlapping occurrences counted).
int countOf(std::string_view in, std::string_view text);

}  // namespace support
