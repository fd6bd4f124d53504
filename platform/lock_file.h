#pragma once
// Advisory lock files that keep the nodes apart on shared files: a lock file
// exists while some node uses the file it guards.
//
// The waiting is not done here: every call that may wait takes the wait for
// one second as a function, so that a program keeps serving its caller while
// it waits (or sleeps plainly before it has one, or a test steps a clock).

#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"

namespace platform {

/// Waits until the whole-second clock has moved on by one second.
using WaitOneSecond = std::function<void()>;

/// The lock file's name: the file name with its last character replaced by an
/// upper-case X. A name that already ends in "X" gets an X appended instead,
/// so a file is never its own lock.
std::string lockName(const std::string& fileName);

/// Waits, at most five calls of `waitOne`, while the file's lock exists, then
/// creates it exclusively. Only the same lock file standing through all five
/// waits counts as left behind and is taken over; when another node's lock
/// takes its place the count starts again, within fifteen waits in all. The
/// caller always goes on. The lock is registered for deletion at every end of
/// the program (platform/cleanup.h).
void lockFile(const std::string& fileName, const WaitOneSecond& waitOne);

/// Deletes the file's lock file when it is still the one this process made;
/// a missing lock or one another node has taken over is left alone.
void unlockFile(const std::string& fileName);

/// True when the lock file of `fileName` is still the one this process
/// created (same identity), i.e. no other node has taken it over meanwhile.
bool lockStillHeld(const std::string& fileName);

/// Blocks (never spins) until the whole-second count of `clock`'s time of day
/// changes, a second lasting `unitMs` milliseconds: the plain wait for a
/// program that has no caller to serve.
void sleepOneSecond(Clock& clock, std::int64_t unitMs);

}  // namespace platform
