/*
 * Reads the system's clocks in milliseconds; localTime() goes through the virtual wallMs(), so a
 * clock overriding just the two readings gets a matching calendar time.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

std::tm Clock::localTime() {
  std::time_t t = static_cast<std::time_t>(wallMs() / 1000);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

std::int64_t RealClock::monotonicMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t RealClock::wallMs() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Clock& realClock() {
  static RealClock clock;
  return clock;
}

std::int64_t msUntilSecond(std::int64_t wallMs, std::int64_t startSecond, int seconds) {
  // From startSecond 100 and 5 seconds comes 105000; at wallMs 103250 that leaves 1750.
  std::int64_t target = (startSecond + seconds) * 1000;
  return wallMs >= target ? 0 : target - wallMs;
}

}  // namespace platform
