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
  long minorFaults = 0;    ///< ru_minflt of the child: pages it touched first (from the fork on)
  int status = -1;         ///< exit status, 128 + signal
  std::string output;
};

struct Launch {
  std::vector<std::string> argv;   ///< argv[0] is looked up in PATH
  std::string cwd;
  std::string input;               ///< written to the child's standard input, then kept open
  /// When set, the child's standard output goes to this file (made or
  /// truncated) instead of back to the benchmark.
  std::string stdoutFile;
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

/// The fastest and the median of a set of runs of one program, and the
/// median run's peak memory.
struct Summary {
  double minMs = 0;
  double medianMs = 0;
  long maxRssKiB = 0;  ///< the largest of all runs
  long minorFaults = 0;  ///< the fewest of all runs
  int runs = 0;
};

/// Collects runs and summarises them.
class Runs {
 public:
  void add(const Measured& m) { all_.push_back(m); }
  Summary summary() const;
  bool empty() const { return all_.empty(); }

 private:
  std::vector<Measured> all_;
};

/// Writes `bytes` to `path`.
void writeFile(const std::string& path, const std::string& bytes);
/// Writes `bytes` to `path` and flushes it to the disk, so that a rewrite
/// measured next does not also pay for this file's write-back.
void writeFileSynced(const std::string& path, const std::string& bytes);
/// Copies `from` over `to` (truncated, same inode) and flushes it to the disk.
void copyFileSynced(const std::string& from, const std::string& to);
/// True when the two files hold the same bytes.
bool sameBytes(const std::string& a, const std::string& b);
/// Gives freed memory back to the system: a child's peak memory, as the
/// kernel reports it, starts from the size of the process it was forked from.
void shrink();

/// A board in a private scratch directory under `parent` (empty: tmpfs when
/// there is one and TMPDIR names no other place), removed with the object:
/// node 1's directory with a DOOR.SYS for Pat Elmore (ANSI, 45 minutes, node
/// 1) and a velmo.cfg, and the alias directory with empty alias files.
std::unique_ptr<support::Board> makeBoard(int maxInAliases, const std::string& parent = "");

/// The caller whose entries the generated files hold.
inline const std::string kOwner = "pat.elmore";

/// ALIAS.IN and ALIAS.OUT of `lines` lines each, all in lower case with CR
/// LF: the caller owns five lines of ALIAS.IN spread through it
/// ("mine<i>,pat.elmore") and one of ALIAS.OUT in its middle
/// ("pat.elmore,pat.out"); the other lines are "alias<i>,user.<i>" and
/// "user.<i>,out<i>".
struct AliasFiles {
  std::string in, out;
  std::string firstOwnedAlias;  ///< the alias of the caller's first ALIAS.IN line
};
AliasFiles makeAliasFiles(long lines);

/// The file system type of `path` as stat -f names it ("ext2/ext3",
/// "tmpfs", ...), from /proc/mounts where it is more precise ("ext4").
std::string fileSystemOf(const std::string& path);

}  // namespace bench
