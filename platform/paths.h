#pragma once
// The path rules every layer shares. Paths are Linux paths: "/" separates
// their parts, and their case is kept.

#include <string>
#include <string_view>

namespace platform {

/// `name` inside directory `dir`: a "/" goes between them unless `dir` ends in
/// one already; an empty `dir` gives `name` alone.
std::string joinPath(std::string_view dir, std::string_view name);

/// The last part of `path`: what follows its last "/" (all of it without one;
/// empty when it ends in "/").
std::string baseName(std::string_view path);

/// The directory part of `path`: what comes before its last "/" ("/" for a
/// name in the root, "." when it has no "/"), for fsync and for placing work
/// files beside a file.
std::string directoryOf(std::string_view path);

/// `path` from the root: a relative one is taken from the current directory
/// (as it is now); an empty or absolute one, or any when the current directory
/// cannot be known, comes back as it is.
std::string absolutePath(const std::string& path);

}  // namespace platform
