#pragma once
// Exclusive creation of a file (the setup utility's new files), and what
// stands at a name.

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

/// True when `path` names an existing regular file (not a directory, not a
/// device). Symbolic links are followed.
bool isRegularFile(const std::string& path);

/// True when anything exists at `path` (lstat succeeds).
bool pathExists(const std::string& path);

}  // namespace platform
