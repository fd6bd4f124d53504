/*
 * Takes the smaller of two time limits; -1 (none) yields to a cap, so 10 minutes gives 600.
 */
#include "kit/session/time_left.h"

namespace kit {

long secondsInDoor(const KitSettings& s) {
  long seconds = s.localMode ? -1 : s.drop.secondsLeft;
  if (seconds < 0) seconds = -1;
  if (s.config.maximumDoorTime > 0) {
    const long cap = s.config.maximumDoorTime * 60L;
    if (seconds < 0 || seconds > cap) seconds = cap;
  }
  return seconds;
}

}  // namespace kit
