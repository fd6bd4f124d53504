#pragma once
// The caller's time in the door, worked out once at start.

#include "kit/settings.h"

namespace kit {

/// Seconds the caller may stay: the drop file's time left (none in local
/// mode), cut down to MaximumDoorTime minutes when that is set; -1 when
/// neither gives a limit.
long secondsInDoor(const KitSettings& s);

}  // namespace kit
