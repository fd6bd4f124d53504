#pragma once
// Runs a program as a child and measures it the way the benchmarks compare a
// door with its baseline: wall time, CPU time and peak resident memory of
// that one process, its output collected.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/board.h"

namespace bench {

struct Measured {
  double wallMs = 0;       ///< from fork to the end of the child (or to `until`)
  double cpuMs = 0;        ///< user + system time of the child
  long maxRssKiB = 0;      ///< ru_maxrss of the child
  int status = -1;         ///< exit status, 128 + signal
  std::string output;
};

struct Launch {
  std::vector<std::string> argv;   ///< argv[0] is looked up in PATH
  std::string cwd;
  std::string input;               ///< written to the child's standard input, then kept open
  std::vector<std::pair<std::string, std::string>> env;
  /// Stop the wall clock once this many bytes of output have arrived (0: at the
  /// child's end); the child still runs to its end for the rest.
  std::size_t untilBytes = 0;
  /// Wait this long after `untilBytes` (or the start) before sending `later`.
  int laterAfterMs = 0;
  std::string later;
};

/// A launch of `argv` in `cwd` with `input` on its standard input.
Launch command(std::vector<std::string> argv, std::string cwd = "", std::string input = "");

Measured run(const Launch& launch);

/// The median of `runs` measurements of `launch` (by wall time).
Measured median(const Launch& launch, int runs);

/// Writes `bytes` to `path`.
void writeFile(const std::string& path, const std::string& bytes);

/// A board in a private scratch directory (tmpfs when there is one and
/// TMPDIR names no other place), removed with the object: node 1's
/// directory with a DOOR.SYS for Pat Elmore (ANSI, 45 minutes, node 1) and
/// a velmo.cfg, and the alias directory with empty alias files.
std::unique_ptr<support::Board> makeBoard(int maxInAliases);

}  // namespace bench
