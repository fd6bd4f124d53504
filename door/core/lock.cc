#include "door/core/lock.h"

namespace {

platform::WaitOneSecond& currentWait() {
  static platform::WaitOneSecond wait;
  return wait;
}

}  // namespace

void setLockWait(platform::WaitOneSecond wait) { currentWait() = std::move(wait); }

void lockFile(const std::string& fileName) {
  if (!currentWait()) currentWait() = [] { platform::sleepOneSecond(platform::realClock(), 1000); };
  platform::lockFile(fileName, currentWait());
}
