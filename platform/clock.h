#pragma once
// The clock seam: real time for the programs, a hand-stepped clock in tests.

#include <cstdint>
#include <ctime>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  /// Milliseconds on a monotonic clock, for timeouts and inactivity.
  virtual std::int64_t monotonicMs() = 0;
  /// Milliseconds since the epoch on the time-of-day clock. Whole-second waits
  /// end when wallMs() / 1000 changes.
  virtual std::int64_t wallMs() = 0;
  /// The local calendar time (weekday for the paging hours, log stamps).
  virtual std::tm localTime();
};

/// The system's clocks.
class RealClock : public Clock {
 public:
  std::int64_t monotonicMs() override;
  std::int64_t wallMs() override;
};

/// The process-wide real clock.
Clock& realClock();

/// Milliseconds until the whole-second count of `wallMs` reaches
/// `startSecond + seconds` (0 when it already has).
std::int64_t msUntilSecond(std::int64_t wallMs, std::int64_t startSecond, int seconds);

}  // namespace platform
