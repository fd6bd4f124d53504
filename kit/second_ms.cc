#include <stdlib.h>

#include "kit/door_kit.h"

namespace kit {

// A second is a second unless the tests shorten it: VELMORA_TEST_SECOND_MS
// (1 to 1000 milliseconds) is read once, at the first wait; anything else,
// or nothing, keeps 1000. Every wait of the kit and every lock wait of the
// door is counted in this unit, so contention tests do not wait whole
// seconds; the ages of lock files are not (they are file system times).
int secondMs() {
  static const int unit = [] {
    const char* text = ::getenv("VELMORA_TEST_SECOND_MS");
    if (!text || !*text) return 1000;
    char* end = nullptr;
    const long ms = ::strtol(text, &end, 10);
    return *end == '\0' && ms >= 1 && ms <= 1000 ? static_cast<int>(ms) : 1000;
  }();
  return unit;
}

}  // namespace kit
