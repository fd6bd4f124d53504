/*
 * One open call both tests for the name and creates the file.
 */
#include "platform/exclusive_create.h"

#include <errno.h>
#include <fcntl.h>

namespace platform {

CreateResult exclusiveCreate(const std::string& path, UniqueFd* fd, int* err) {
  int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (raw < 0) {
    int e = errno;
    if (err) *err = e;
    // A dangling symbolic link counts as existing too, since O_EXCL never follows one.
    return e == EEXIST ? CreateResult::Exists : CreateResult::Error;
  }
  if (err) *err = 0;
  UniqueFd owned(raw);
  if (fd) *fd = std::move(owned);
  return CreateResult::Created;
}

}  // namespace platform
