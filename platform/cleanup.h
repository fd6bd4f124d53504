#pragma once
// The process's one cleanup registry: files to delete and terminal modes to
// put back on every way out (a normal exit, exit() from anywhere, a signal),
// and the one place where signal handlers are installed.
//
// Everything a signal handler walks lives in fixed slots, because a handler
// may not allocate.

#include <termios.h>

#include <string>
#include <string_view>

#include "platform/file_identity.h"

namespace platform {

/// Installs the handlers (SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGQUIT, SIGALRM),
/// ignores SIGPIPE and has exit() run the cleanup. Both programs call it
/// first thing; calling it again does nothing.
///
/// Until deferSignals() is called a signal cleans up and then ends the
/// program as the signal itself would (a signal the program was started with
/// ignored stays ignored until then).
void installCleanup();

/// From now on a signal is only noted (takePendingSignal, signalWakeFd) for
/// the program's own service loop to act on. When the loop does not end the
/// program within a few seconds, or a second signal comes (the same one
/// again, or any after a second: another kind at once came with the first,
/// as a board's SIGHUP and SIGTERM), the handler cleans up and ends the
/// program with `exitStatusFor(signal)` itself. The function
/// must be async-signal-safe.
void deferSignals(int (*exitStatusFor)(int signal));

/// The descriptor that becomes readable when a deferred signal arrived; -1
/// before installCleanup().
int signalWakeFd();

/// The deferred signal that arrived (0 for none); empties the wake-up pipe.
int takePendingSignal();

/// Registers `path` (made absolute against the current directory) for
/// deletion at every end of the program, unless by then it is no longer the
/// file `id` names. Returns a handle, or -1 when the registry is full or the
/// path too long.
int removeAtExit(const std::string& path, const FileIdentity& id);
/// Forgets a handle from removeAtExit() (the file was dealt with normally).
void forgetRemoval(int handle);

/// Saves the modes of terminal `fd` to be put back at every end. Returns a
/// handle, or -1 when no slot is free.
int restoreAtExit(int fd, const struct termios& modes);
/// Forgets a handle from restoreAtExit() (the modes were put back normally).
void forgetRestore(int handle);

/// Registers bytes to write to `fd` at every end, before the terminal modes
/// are put back (a full-screen program's sequence for leaving its screen).
/// Returns a handle, or -1 when no slot is free or the bytes are too many.
int writeAtExit(int fd, std::string_view bytes);
/// Forgets a handle from writeAtExit() (the program left its screen itself).
void forgetWrite(int handle);

/// Writes the registered bytes, puts back every saved terminal and deletes every registered file that is
/// still the one registered, then forgets them all. Async-signal-safe.
void runCleanup();

}  // namespace platform
