#pragma once
// The lock tests' shared pieces: what a lock_holder
// (tests/door/core/lock_holder.cc) reports on its standard error, one line
// per event, "TAG MS HELD RESULT"; and another node's kernel lock.

#include <fcntl.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "platform/unique_fd.h"
#include "tests/harness/process.h"

namespace support {

struct LockReport {
  bool seen = false;
  std::int64_t ms = 0;        ///< when, in the holder's wall-clock milliseconds
  int held = -1;              ///< 1 while the lock was its own
  std::string result;         ///< lockFile()'s answer on LOCKED lines
};

/// The first line of `errors` headed by `tag`.
inline LockReport findLockReport(const std::string& errors, const std::string& tag) {
  std::istringstream in(errors);
  std::string line;
  LockReport r;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != tag) continue;
    r.seen = true;
    words >> r.ms >> r.held >> r.result;
    return r;
  }
  return r;
}

/// Waits up to `timeoutMs` for `holder` to report `tag`; the report (not
/// seen when it never came).
inline LockReport waitLockReport(harness::Process& holder, const std::string& tag, int timeoutMs) {
  holder.waitFor([&] { return findLockReport(holder.errors(), tag).seen; }, timeoutMs);
  return findLockReport(holder.errors(), tag);
}

/// A kernel lock of another node on `path`: an open file description of its
/// own with a write lock on the whole file, as a live holder keeps one, held
/// while the descriptor is open. Invalid when it cannot be had.
inline platform::UniqueFd kernelLock(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (!fd || ::fcntl(fd.get(), F_OFD_SETLK, &fl) != 0) return {};
  return fd;
}

}  // namespace support
