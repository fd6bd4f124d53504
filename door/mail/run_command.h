#pragma once
// Runs a program without a shell and hands its output on line by line.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

/// Splits `command` at blanks into words; no quoting of any kind.
std::vector<std::string> splitCommandWords(std::string_view command);

/// The directories a program named without a "/" is looked for in after
/// PATH's: where Debian installs the system's administration programs, which
/// a board user's or cron's PATH does not hold.
constexpr const char* kSystemProgramDirs = "/usr/local/sbin:/usr/sbin:/sbin";

/// The program `name` would run as: `name` itself when it holds a "/" (and
/// is an executable regular file), otherwise the first executable regular
/// file of that name in PATH's directories and then kSystemProgramDirs.
/// Empty when there is none.
std::string findProgram(const std::string& name);

/// Why `name` runs nothing when findProgram finds no program: "NAME: no such
/// program", and for a name without a "/" "NAME: no such program in PATH or
/// " followed by kSystemProgramDirs.
std::string programNotFound(const std::string& name);

/// A program to run: its words (argv[0] found by findProgram) and what it
/// reads on standard input (empty: /dev/null).
struct Command {
  std::vector<std::string> argv;
  std::string input;
};

/// Runs `command` with standard output and error captured together; every
/// output line goes to `log` (when set) as it arrives. True when the program
/// ran and exited with status 0; otherwise false with `err` saying how it
/// ended (a program that cannot be found or run says so by name).
bool runCommand(const Command& command, const std::function<void(std::string_view)>& log,
                std::string* err);

}  // namespace velmo
