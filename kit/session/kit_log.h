#pragma once
// The kit's log file: one timestamped line per event, CR LF line ends,
// appended so that several nodes can share one file.

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kit {

struct Config;

/// The log file configuration `config` names for a program started in
/// `startDir`: empty when DisableLogging is set or LogFileName is empty; a
/// relative LogFileName is taken from `startDir` (the log is opened before any
/// change to DoorDir), and comes back as it is when `startDir` is empty.
std::string logFilePath(const Config& config, std::string_view startDir);

/// Appends "YYYY-MM-DD HH:MM:SS  text" to `path`, the whole line through
/// platform::printable (control bytes, DEL and bytes of 128 and up as \xHH).
/// Returns 0 when the file cannot be written (the kit goes on without its log).
int appendLogLine(const std::string& path, platform::Clock& clock, std::string_view text);

}  // namespace kit
