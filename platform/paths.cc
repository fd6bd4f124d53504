/*
 * Splits and joins paths as plain text; only absolutePath asks the system anything, and "." or
 * ".." parts and doubled slashes stay as written.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string baseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string directoryOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  // Given a null buffer and size 0, getcwd allocates the result itself, so it is freed once
  // joinPath has copied it.
  char* here = ::getcwd(nullptr, 0);
  if (!here) return path;
  std::string out = joinPath(here, path);
  std::free(here);
  return out;
}

}  // namespace platform
