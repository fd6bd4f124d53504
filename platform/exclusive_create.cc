#include "platform/exclusive_create.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/regular_file.h"

namespace platform {

CreateResult exclusiveCreate(const std::string& path, UniqueFd* fd, int* err) {
  int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (raw < 0) {
    int e = errno;
    if (err) *err = e;
    return e == EEXIST ? CreateResult::Exists : CreateResult::Error;
  }
  if (err) *err = 0;
  UniqueFd owned(raw);
  if (fd) *fd = std::move(owned);
  return CreateResult::Created;
}

bool createOrTruncate(const std::string& path, UniqueFd* fd) {
  // Opened without O_TRUNC: what stands under the name is emptied only once
  // it is known to be a lone regular file. A hard link there (to an alias
  // file, say) would otherwise be emptied through its other name.
  UniqueFd owned;
  struct stat st;
  if (openRegularFile(path, owned, &st, {O_WRONLY | O_CREAT, 0644, false}) != Status::Ok) return false;
  if (st.st_nlink != 1 || ::ftruncate(owned.get(), 0) != 0) return false;
  if (fd) *fd = std::move(owned);
  return true;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace platform
