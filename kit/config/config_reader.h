#pragma once
// The kit's configuration reader: keyword lines, ";" comments, the kit's own
// keywords (the registry's rows read by the kit, kit/config/keywords.h) read
// into a Config value, every keyword line handed to the door.

#include <string>

#include "kit/config/keywords.h"
#include "kit/settings.h"

namespace kit {

/// What reading a configuration file gives.
struct ConfigFile {
  bool found = false;  ///< a file could be opened and was read
  Config config;       ///< what it says (the defaults when none was found)
};

/// Reads the configuration file `fileName` ("door.cfg" when empty; when that
/// cannot be opened, the same name in the current directory), applies the
/// kit keywords to the returned Config and calls `handler` (when set) for
/// every keyword line, after the kit has applied its own. A file that cannot
/// be opened is not an error to the kit: `found` is false. The lines apply
/// on top of `from` (what is known before the file: the door's local mode,
/// in which CustomFileName is ignored).
ConfigFile readConfiguration(const std::string& fileName, const KeywordHandler& handler = {},
                             Config from = {});

/// Applies the settings that must follow the drop file, from `s.config`, in
/// order: today's paging hours, InactivityTimeout, SysopName and SystemName,
/// PageDuration. (The change to DoorDir is done by the session's start
/// itself, last.) The start copies the drop file's names (s.drop.sysopName
/// and s.drop.systemName) into s.sysopName and s.systemName before calling
/// this, so that the configured names, when present, replace them.
/// `weekday` is 0 for Sunday to 6 for Saturday.
void applyLateSettings(KitSettings& s, int weekday);

/// Handles one line of the configuration file (without its line end): the
/// kit keywords are applied to `config`, then `handler` is called. Blank and
/// comment-only lines do nothing.
void readConfigurationLine(Config& config, const std::string& line, const KeywordHandler& handler = {});

/// A value in the door's integer form: space, tab and the characters 10 to 13
/// skipped, an optional sign, decimal digits; no digits gives 0; a number
/// beyond the int range is held at its bound, so a large one stays large (the
/// setup checks its answers with this same rule).
int doorInteger(const std::string& value);

/// A value in the kit's number form: everything before the first digit
/// skipped (a minus sign too), then the digits; the low 16 bits, signed.
int kitNumber(const std::string& value);

/// A time range "HH:MM HH:MM" (":", "." or "," between hours and minutes, a
/// third number ignored) into minutes after midnight; what does not parse
/// gives 0.
void kitTimeRange(const std::string& value, int& start, int& end);

}  // namespace kit
