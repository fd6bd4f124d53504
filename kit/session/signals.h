#pragma once
// Signals from the board or the sysop: flags that the service call acts on,
// a self-pipe that wakes its poll, and a last-resort exit when the service
// call cannot run.

#include <sys/types.h>

#include <string>

namespace kit {

/// Installs the handlers (SIGTERM and SIGINT: sysop hang-up, SIGUSR1: back to
/// the board, SIGHUP: carrier lost) and ignores SIGPIPE.
void installSignals();

/// The descriptor that becomes readable when a signal arrived.
int signalWakeFd();

/// The errorlevel a pending signal asks for, or 0; clears the wake-up pipe.
int takePendingSignal();

/// Which file a name stood for when it was registered.
struct FileIdentity {
  bool known = false;
  dev_t dev = 0;
  ino_t ino = 0;
};
/// The identity of what `path` names now (unknown when nothing is there).
FileIdentity identityOf(const char* path);
/// Deletes `path` unless it has been replaced since `id` was taken (another
/// node took a lock over): a file of somebody else's is never deleted.
/// Async-signal-safe.
void unlinkIfSame(const char* path, const FileIdentity& id);

/// Remembers `path` for deletion even from a signal handler. Returns a slot
/// number, or -1 when no slot is free or the path is too long.
int rememberForSignalExit(const std::string& path);
/// Forgets a slot from rememberForSignalExit().
void forgetForSignalExit(int slot);
/// Deletes every remembered file now (the closing work's own step).
void removeRememberedFiles();

}  // namespace kit
