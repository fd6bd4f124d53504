#pragma once
// Text from a board's files as JSON, for the sysop's --json reports.

#include <string>
#include <string_view>

namespace velmo {

/// `text` as a JSON string, quotes included, in UTF-8. Text that
/// platform::readsAsUtf8 (a path as the sysop typed it) is copied as it is;
/// any other text is the PC character set (code page 437), the alias files'
/// own bytes, and each byte of 128 and up becomes its character. Quotes and
/// backslashes are escaped, control characters and DEL written as \u00XX.
std::string jsonText(std::string_view text);

}  // namespace velmo
