/*
 * Opens first and judges the open descriptor afterwards, so the file checked is the file used; the
 * other two functions only look at a path, which may change right after.
 */
#include "platform/regular_file.h"

#include <errno.h>

namespace platform {

Status openRegularFile(const std::string& path, UniqueFd& fd, struct stat* st, const RegularOpen& how) {
  fd.reset();
  int flags = how.flags | O_NONBLOCK | O_CLOEXEC | (how.followLinks ? 0 : O_NOFOLLOW);
  // Until the last check passes the descriptor belongs to this local owner, so an early return
  // closes it and leaves st untouched.
  UniqueFd opened(::open(path.c_str(), flags, how.mode));
  if (!opened) return errno == ENOENT || errno == ENOTDIR ? Status::NotFound : Status::Error;
  struct stat seen;
  if (::fstat(opened.get(), &seen) != 0 || !S_ISREG(seen.st_mode)) return Status::Error;
  // Reads and writes of the file itself wait as they normally do.
  int now = ::fcntl(opened.get(), F_GETFL);
  if (now < 0 || ::fcntl(opened.get(), F_SETFL, now & ~O_NONBLOCK) != 0) return Status::Error;
  if (st) *st = seen;
  fd = std::move(opened);
  return Status::Ok;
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
