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
// age against a file just written beside it.
//
// The waiting is not done here: every call that may wait takes the wait as a
// function, so that a program keeps serving its caller while it waits (or
// sleeps plainly before it has one, or a test counts the waits).

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

/// Waits `ms` milliseconds on the monotonic clock (a program with a shorter
/// test second scales them). The lock calls wait in steps of a tenth of a
/// second, so a holder's death is noticed within one step.
using LockWait = std::function<void(int ms)>;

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
/// held) is waited for, in steps of 100 ms, at most 15 seconds in all, then
/// the answer is Busy. A lock whose holder is gone (the line is there but no
/// kernel lock) is taken over at once; where the file system cannot tell, a
/// lock file five seconds older than a file just written beside it is taken
/// over. A take-over renames a fresh, already locked file over the old one,
/// so the lock never disappears for the other nodes; two takers are kept
/// apart by a kernel lock on the old file. A held lock is registered for
/// deletion at every end of the program (platform/cleanup.h); its descriptor
/// stays open until unlockFile() and closes with the process.
LockResult lockFile(const std::string& fileName, const LockWait& wait);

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

/// This host's name as it stands in the names of files made beside a shared
/// file (lock, probe and work files): letters, digits, "-", "_" and "."
/// only (anything else becomes "_"), at most 64 bytes, never empty.
std::string hostNameInFileNames();

/// Blocks (never spins) for `ms` milliseconds on the monotonic clock: the
/// plain wait for a program that has no caller to serve. A step of the time
/// of day changes nothing.
void sleepMs(std::int64_t ms);

}  // namespace platform
