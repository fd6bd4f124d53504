#pragma once
// Which file a name stands for, so that a file is only ever deleted while it
// is still the one this process made.
//
// Identities are taken with lstat(), never stat(): the question is always
// "is this directory entry still ours?" just before unlink(), and unlink()
// acts on the entry itself, not on what a symbolic link there points to.

#include <sys/types.h>

namespace platform {

struct FileIdentity {
  bool known = false;  ///< false when nothing was there
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// The identity of the entry `path` names now (unknown when nothing is
/// there). Async-signal-safe.
FileIdentity identityOf(const char* path);

/// The identity of an open descriptor, the same as identityOf() of the
/// regular file it was opened as.
FileIdentity identityOfFd(int fd);

/// Deletes `path` unless it has been replaced since `id` was taken: a file
/// of somebody else's (another node took a lock over) is never deleted. An
/// unknown `id` deletes whatever is there. Async-signal-safe.
void removeIfSame(const char* path, const FileIdentity& id);

}  // namespace platform
