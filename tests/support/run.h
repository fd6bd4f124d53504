#pragma once
// A program run to its end on pipes, as a sysop's command or a script runs
// it: its exit status and everything it wrote.

#include <string>
#include <utility>
#include <vector>

namespace support {

struct Ran {
  int status = -1;  ///< exit status, 128 + signal, -1 when it could not start or ran too long
  std::string out, err;
};

/// Runs `argv` (argv[0] a path) in `cwd` (empty: ours) with its input closed
/// and the environment changes `env`, for at most `timeoutMs`.
Ran run(const std::vector<std::string>& argv, const std::string& cwd = "",
        const std::vector<std::pair<std::string, std::string>>& env = {}, int timeoutMs = 60000);

/// The path of strace when it is installed and may trace here (a container
/// may forbid ptrace), else empty: the tests that slow one node's system
/// calls with it skip without it.
std::string usableStrace();

}  // namespace support
