#pragma once
// Listing a directory: the one place that opens and walks one.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The names of the entries in directory `dir` (an empty `dir` is the
/// current directory) that start with `prefix` and are longer than it,
/// sorted byte by byte; "." and ".." are never among them. With an empty
/// `prefix`, every entry. Empty when the directory cannot be read: a caller
/// looking for its own files treats a missing directory as one without them.
std::vector<std::string> directoryNames(const std::string& dir, std::string_view prefix = {});

}  // namespace platform
