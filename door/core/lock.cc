/*
 * Keeps one process-wide wait and hands it to the platform lock on each lockFile() call.
 */
#include "door/core/lock.h"

namespace velmo {

namespace {

platform::LockWait& currentWait() {
  static platform::LockWait wait;
  return wait;
}

}  // namespace

void setLockWait(platform::LockWait wait) { currentWait() = std::move(wait); }

LockResult lockFile(const std::string& fileName) {
  // The plain sleep is stored here and stays until setLockWait() replaces it.
  if (!currentWait()) currentWait() = [](int ms) { platform::sleepMs(ms); };
  return platform::lockFile(fileName, currentWait());
}

}  // namespace velmo
