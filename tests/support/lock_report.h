#pragma once
// What a lock_holder (tests/door/core/lock_holder.cc) reports on its
// standard error: one line per event, "TAG MS HELD RESULT".

#include <cstdint>
#include <sstream>
#include <string>

namespace support {

struct LockReport {
  bool seen = false;
  std::int64_t ms = 0;        ///< when, in the holder's monotonic milliseconds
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

}  // namespace support
