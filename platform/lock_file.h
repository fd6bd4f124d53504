#pragma once
// Advisory lock files that keep the nodes apart on shared files: a lock file
// exists while some node uses the file it guards.
//
// The lock file is the protocol between machines; the evidence that its
// holder is alive is a kernel lock. The holder keeps an open file description
// lock (F_OFD_SETLK, a write lock on the whole file) on its lock file for as
// long as it holds it, and the file holds one line naming it:
//
//   velmo <pid>@<host name>\r\n
//
// The file is made under a name of its own beside the lock, locked and
// written, and only then linked to the lock's name, so no lock file ever
// stands without its kernel lock. A waiter that finds the kernel lock held
// waits; one that finds it free while the line names a holder takes the lock
// over at once, because the kernel drops the lock when its holder dies. Where
// the file system cannot answer (no shared locks), a lock is judged by its
// age against a file just written beside it. Nothing is taken over on a
// guess: a waiter that cannot open the lock file asks the kernel's list of
// every lock on the machine, and where nothing can tell whether a holder
// keeps its kernel lock, the lock is live.
//
// The waiting is not done here: every call that may wait takes the wait as a
// function, so that a program keeps serving its caller while it waits (or
// sleeps plainly before it has one, or a test counts the waits).

#include <functional>
#include <string>

#include "platform/host_name.h"
#include "platform/sleep.h"

namespace platform {

/// Waits `ms` milliseconds on the monotonic clock (a program with a shorter
/// test second scales them). The lock calls wait in steps (LockTimes), so a
/// holder's death is noticed within one step.
using LockWait = std::function<void(int ms)>;

/// The timings of one lockFile() call. The defaults are the door's; tests
/// shorten them. The waits are counted as the sum of what lockFile() asked
/// `wait` for, in the wait's own milliseconds; the ages are real time, by the
/// file system's clock or by how long this call has seen the file.
struct LockTimes {
  /// All the waits of one call together, then Busy. 0 looks once and never
  /// waits; Busy comes back after at most this much waiting.
  int maxWaitMs = 15000;
  /// One wait between two looks at a live lock (at least 1).
  int stepMs = 100;
  /// Where no kernel lock can show its holder alive (see lockFile()), a lock
  /// file this much older than a file just written beside it, or seen
  /// unchanged by this call for this long, counts as left behind.
  int staleAgeMs = 5000;
  /// A file made beside a lock that carries neither a kernel lock nor its
  /// maker's line (an age probe, a fresh file in the moment before its maker
  /// locks it) is a leftover once it is this old.
  int leftoverAgeMs = 2000;
};

/// The timings for a program whose second lasts `secondMs` milliseconds (a
/// test's shorter second): the ages scaled to it; the waits need no scaling,
/// as they count in the program's own wait, which scales them.
LockTimes lockTimesOfSecond(int secondMs);

/// What lockFile() achieved.
enum class LockResult {
  Held,         ///< the lock is ours until unlockFile() or the end of the program
  Busy,         ///< a live holder kept it through all the waits: change nothing
  Unavailable,  ///< no lock can be made here (a write-protected directory, a
                ///< directory or link at the lock's name): go on without it
};

/// The lock file's name: the file name with its last character replaced by an
/// upper-case X. A name that already ends in "X" gets an X appended instead,
/// so a file is never its own lock.
std::string lockName(const std::string& fileName);

/// Takes the file's lock. A lock whose holder is alive (its kernel lock is
/// held) is waited for in steps of `times.stepMs`, at most `times.maxWaitMs`
/// in all (0: one look, no wait), then the answer is Busy. A lock whose
/// holder is gone (the line is there but no kernel lock) is taken over at
/// once. A lock judged by its age (the file system keeps no kernel locks;
/// the file has no holder's line; or the line names another machine on a
/// network file system whose locks may not be shared) is taken over once it
/// is `times.staleAgeMs` older than a file just written beside it, or once
/// this call has seen it unchanged for that long (a time of change in the
/// future). A lock file this process may not open is live while the kernel's
/// list of locks shows a lock on it or cannot tell (see docs/aliases.md);
/// only one the list shows free is judged by its age. A take-over renames a
/// fresh, already locked file over the old one, so the lock never disappears
/// for the other nodes; two takers are kept apart by a kernel lock on the old
/// file. A held lock is registered for deletion at every end of the program
/// (platform/cleanup.h); its descriptor stays open until unlockFile() and
/// closes with the process.
LockResult lockFile(const std::string& fileName, const LockWait& wait, const LockTimes& times = {});

/// Deletes the file's lock file when it is still the one this process made,
/// then lets go of its kernel lock; a missing lock or one another node has
/// taken over is left alone.
void unlockFile(const std::string& fileName);

/// True when the lock file of `fileName` is still the one this process
/// created (same identity) and, where the file system keeps kernel locks, our
/// kernel lock on it is still in force: no other node can have taken it over.
bool lockStillHeld(const std::string& fileName);

/// The line a holder writes into its lock file: "velmo <pid>@<host>\r\n",
/// for this process or for process `pid` of this host.
std::string lockOwnerLine();
std::string lockOwnerLineOf(long pid);

}  // namespace platform
