#pragma once
// The kit's configuration reader: keyword lines, ";" comments, the kit's own
// keywords applied to KitSettings, every keyword line handed to the door.

#include <string>

#include "kit/settings.h"

namespace kit {

/// Reads the configuration file named in `s.configFileName` ("door.cfg" when
/// empty; when that cannot be opened, the same name in the current directory),
/// applies the kit keywords to `s` and calls `s.keywordHandler` (when set) for
/// every keyword line, after the kit has applied its own. Returns 1 when a
/// file was read, 0 when none could be opened (not an error to the kit).
int readConfiguration(KitSettings& s);

/// Applies the settings that must follow the drop file, in order: today's
/// paging hours, InactivityTimeout, SysopName and SystemName, PageDuration.
/// (The change to DoorDir is done by the kit's start itself, last.)
void applyLateSettings(KitSettings& s, int weekday);

}  // namespace kit
