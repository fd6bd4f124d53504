#pragma once
// The door's configuration: its six keywords in the configuration file
// (MAXINALIASES, DOMAIN, UUPATH, BEFORENAME, USEENV, BOARDNAME; their rows and value
// rules are in the keyword registry, kit/config/keywords.h), the presets they start
// from, the completeness and length checks, and the file names derived from
// them. Start-up and the sysop's check both read a board through this piece.

#include <string>

#include "kit/config/keywords.h"
#include "kit/settings.h"

namespace velmo {

/// Ten incoming-alias slots exist, whatever MaxInAliases says.
constexpr int kAliasSlots = 10;

/// The missing-value mark: a field still holding exactly this after the
/// configuration has been read was not configured.
inline constexpr const char* kNone = "none";

/// The board the main screen's Q returns to when BoardName names none.
inline constexpr const char* kDefaultBoardName = "PCBoard";

/// The longest DOMAIN and BEFORENAME the door accepts; start-up refuses a
/// configuration with a longer one (the registry's Domain and Prefix rules).
constexpr std::size_t kMaxDomainLength = kit::kMaxDomainLength;
constexpr std::size_t kMaxBeforeNameLength = kit::kMaxPrefixLength;

/// What the configuration file says to the door, from the presets on.
struct DoorConfig {
  std::string configName;    ///< the configuration file as named on the command line
  int maxInAliases = 5;      ///< 0 to kAliasSlots (the registry's Count rule)
  std::string domain = kNone;
  std::string uuPath = kNone;  ///< the alias files' directory, a prefix as typed
  std::string beforeName;
  /// BoardName: the board's name on the main screen's Q line, at most
  /// kit::kMaxNameLength characters (the registry's Name rule).
  std::string boardName = kDefaultBoardName;
  // As written, for the sysop's check: what the door's record no longer shows.
  bool maxInGiven = false;
  long long maxInWritten = 0;
  bool useEnv = false;
};

/// Stores one keyword line's value into `config` when the registry gives the
/// keyword (any letter case) to the door (USEENV also sets the drop-file
/// location in the kit's `kitConfig`; an empty BoardName keeps the name
/// before it); any other keyword changes nothing.
void handleConfigKeyword(DoorConfig& config, const std::string& keyword, const std::string& value,
                         kit::Config& kitConfig);

/// The kit's keyword handler, bound to the door's configuration.
kit::KeywordHandler keywordHandlerFor(DoorConfig& config);

/// What keeps the door from starting with a configuration.
struct ConfigFaults {
  bool domainMissing = false;     ///< no Domain, or "none"
  bool uuPathMissing = false;     ///< no UUPath, or "none"
  bool domainTooLong = false;     ///< over kMaxDomainLength
  bool beforeNameTooLong = false; ///< over kMaxBeforeNameLength
  bool any() const { return domainMissing || uuPathMissing || domainTooLong || beforeNameTooLong; }
};

/// The rules start-up refuses a configuration by (the sysop's check reports
/// the same ones).
ConfigFaults configurationFaults(const DoorConfig& config);

/// Why the door cannot start with `config` (the sysop's console message,
/// exactly as shown), or empty when it can.
std::string configurationProblem(const DoorConfig& config);

/// The alias files: UUPATH as typed, then the fixed names.
std::string aliasInPath(const DoorConfig& config);
std::string aliasOutPath(const DoorConfig& config);

}  // namespace velmo
