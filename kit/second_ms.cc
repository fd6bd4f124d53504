#include "kit/door_kit.h"

namespace kit {

// A second is a second in every shipped build; tests link their own unit.
int secondMs() { return 1000; }

}  // namespace kit
