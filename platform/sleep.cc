#include "platform/sleep.h"

#include <errno.h>
#include <time.h>

namespace platform {

void sleepMs(std::int64_t ms) {
  if (ms <= 0) return;
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  timespec until = now;
  until.tv_sec += static_cast<time_t>(ms / 1000);
  until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  // An interrupted sleep goes round again, to the same end.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace platform
