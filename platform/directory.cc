#include "platform/directory.h"

#include <dirent.h>

#include <algorithm>
#include <memory>

namespace platform {
namespace {

struct CloseDir {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::vector<std::string> directoryNames(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, CloseDir> d(::opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) return names;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.size() > prefix.size() && name.starts_with(prefix)) names.emplace_back(name);
  }
  // readdir's order is the file system's; callers that pick among names, or
  // report them, get the same answer on every machine.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform
