#pragma once
// Exclusive creation of a file (the setup utility's new files).

#include <string>

// What stands at a name (isRegularFile, pathExists) is told beside the
// regular-file open; the callers that ask it with a create still find it here.
#include "platform/regular_file.h"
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

}  // namespace platform
