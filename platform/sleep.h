#pragma once
// The plain wait of a program that has no caller to serve.

#include <cstdint>

namespace platform {

/// Blocks (never spins) for `ms` milliseconds on the monotonic clock: the
/// plain wait for a program that has no caller to serve. A step of the time
/// of day changes nothing; a signal that interrupts it does not shorten it.
void sleepMs(std::int64_t ms);

}  // namespace platform
