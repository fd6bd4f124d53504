#pragma once
// The load and kill scenarios of the stress tests with the board as a
// parameter, so that the same runs and the same checks serve a board on
// tmpfs, on the disk and on a file system shared by several machines.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/stress/board.h"

namespace stress {

/// What the callers of a load run were told, and how long it took.
struct LoadTally {
  int done = 0, used = 0, busy = 0, gaveUp = 0;
  double seconds = 0;
};

/// One real door per node of `board` (velmo with a shortened wait unit), each with
/// a scripted caller making `operations` random adds, replacements and
/// removals, most of them on a small pool of names all nodes want. Then
/// checks, as gtest failures: every caller's journal is what the files hold,
/// no alias twice, no lock or work file left, there was contention, and few
/// doors gave up. Prints one summary line headed by `name`.
LoadTally runLoad(const Board& board, int operations, const std::string& name);

/// What else goes on during a load run, and whom else the files must show.
struct LoadAlongside {
  /// The doors' one-second unit in milliseconds; 0 keeps the load's own
  /// (200 ms: all the waits for a change take 3 s).
  int secondMs = 0;
  /// Runs on a thread of its own while the callers work.
  std::function<void()> meanwhile;
  /// Called when `meanwhile` has ended: what the files must hold for owners
  /// that are none of the callers.
  std::function<std::map<std::string, Holdings>()> others;
};

/// The same run with `alongside` going on at the same time; the files are
/// checked against the callers' journals and `alongside.others()`.
LoadTally runLoad(const Board& board, int operations, const std::string& name, const LoadAlongside& alongside);

/// A worker that toggles one line of a 300-line file in a loop, killed with
/// SIGKILL at a random instant `rounds` times.
struct KillRounds {
  std::string writerFile;             ///< the alias file as the worker reaches it
  std::string readerFile;             ///< the same file as the checks read it
  std::string aliasDir;               ///< where no lock or work file may stay
  std::vector<std::string> launcher;  ///< runs the worker on its machine (see Site)
  int rounds = 200;
  int maxDelayUs = 25000;             ///< the kill comes within this after "starting"
  /// Meanwhile a reader reads readerFile in a loop, without any lock, as the
  /// mail system does: every whole read must be the old or the new content.
  bool readMeanwhile = false;
};

/// Runs the rounds: after every kill the file (read through readerFile) is
/// byte-equal to the old or the new content, each seen at least 20 times;
/// at the end a last worker takes the stale locks over and leaves nothing
/// behind. Failures are gtest failures. A reader that fails to open or read
/// (ESTALE on a network file system while the file is replaced) opens again.
void killWriterRounds(const KillRounds& k);

}  // namespace stress
