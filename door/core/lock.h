#pragma once
// Advisory lock files that keep the nodes apart on shared files: a lock file
// exists while some node uses the file it guards.

#include <string>

/// The lock file's name: the file name with its last character replaced by an
/// upper-case X. A name that already ends in "X" gets an X appended instead,
/// so a file is never its own lock.
std::string lockName(const std::string& fileName);

/// Waits, at most five one-second waits with the kit's service running, while
/// the file's lock exists, then creates it exclusively (taking over a stale
/// lock after the fifth wait). The caller always goes on.
void lockFile(const std::string& fileName);

/// The same before the kit has started: the waits do not call the kit.
void lockFileNoKit(const std::string& fileName);

/// Deletes the file's lock file; a missing lock is no error.
void unlockFile(const std::string& fileName);

/// True when the lock file of `fileName` is still the one this process
/// created (same inode), i.e. no other node has taken it over meanwhile.
bool lockStillHeld(const std::string& fileName);
