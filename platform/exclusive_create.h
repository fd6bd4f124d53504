#pragma once
// Exclusive creation of a file, the primitive behind the door's lock files.

#include <string>

#include "platform/unique_fd.h"

namespace platform {

enum class CreateResult {
  Created,  ///< the file did not exist and is ours now
  Exists,   ///< something of that name exists already (EEXIST)
  Error,    ///< any other failure (no permission, no such directory, ...)
};

/// open(path, O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC, 0644). On Created, `fd` (when
/// given) receives the descriptor; otherwise it is closed. `err` gets errno.
CreateResult exclusiveCreate(const std::string& path, UniqueFd* fd = nullptr, int* err = nullptr);

/// Creates `path` or truncates an existing regular file to zero length, never
/// through a symbolic link, never waiting on a FIFO, and never a file with a
/// second name (a hard link): that one is refused untouched. Used to take
/// over a stale lock. Returns false when that is impossible.
bool createOrTruncate(const std::string& path, UniqueFd* fd = nullptr);

/// True when `path` names an existing regular file (not a directory, not a
/// device). Symbolic links are followed.
bool isRegularFile(const std::string& path);

/// True when anything exists at `path` (lstat succeeds).
bool pathExists(const std::string& path);

}  // namespace platform
