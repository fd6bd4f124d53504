#pragma once
// Text from files and callers shown to the sysop (log lines, reports): what
// could drive a terminal never reaches it raw.

#include <string>
#include <string_view>

namespace platform {

/// `text` with every byte outside printable ASCII (controls, DEL, bytes of
/// 128 and up) written as \xHH, and a backslash as \\, so that the result is
/// plain ASCII and the original can be read back from it.
std::string printable(std::string_view text);

}  // namespace platform
