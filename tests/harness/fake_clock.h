#pragma once
// A clock that moves only when a test steps it.

#include <cstdint>

#include "platform/clock.h"

namespace harness {

class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(std::int64_t wallMs = 1'700'000'000'000) : wall_(wallMs) {}
  std::int64_t monotonicMs() override { return mono_; }
  std::int64_t wallMs() override { return wall_; }
  void advance(std::int64_t ms) {
    mono_ += ms;
    wall_ += ms;
  }

 private:
  std::int64_t mono_ = 0;
  std::int64_t wall_;
};

}  // namespace harness
