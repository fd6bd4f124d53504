#include <stdlib.h>

#include "kit/door_kit.h"

namespace kit {

// Test builds only: the wait unit comes from VELMORA_TEST_SECOND_MS (1 to
// 1000 milliseconds), read once; anything else keeps one second.
int secondMs() {
  static const int unit = [] {
    const char* text = ::getenv("VELMORA_TEST_SECOND_MS");
    if (!text || !*text) return 1000;
    char* end = nullptr;
    long ms = ::strtol(text, &end, 10);
    return *end == '\0' && ms >= 1 && ms <= 1000 ? static_cast<int>(ms) : 1000;
  }();
  return unit;
}

}  // namespace kit
