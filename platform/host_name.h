#pragma once
// This host's name, as the nodes sharing a directory tell each other apart
// by it: in the line a lock holder writes, and in the names of the files made
// beside a shared file.

#include <string>

namespace platform {

/// This host's name as gethostname() gives it; "localhost" when it has none.
std::string hostName();

/// This host's name as it stands in the names of files made beside a shared
/// file (lock, probe and work files): letters, digits, "-", "_" and "."
/// only (anything else becomes "_"), at most 64 bytes, never empty.
std::string hostNameInFileNames();

}  // namespace platform
