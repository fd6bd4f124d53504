#pragma once
// Runs a program without a shell and hands its output on line by line.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

/// Splits `command` at blanks into words; no quoting of any kind.
std::vector<std::string> splitCommandWords(std::string_view command);

/// Runs `argv` (argv[0] looked up in PATH) with standard input from
/// /dev/null and standard output and error captured together; every output
/// line goes to `log` (when set) as it arrives. True when the program ran and
/// exited with status 0; otherwise false with `err` saying how it ended.
bool runCommand(const std::vector<std::string>& argv,
                const std::function<void(std::string_view)>& log, std::string* err);

}  // namespace velmo
