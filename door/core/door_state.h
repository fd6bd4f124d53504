#pragma once
// The door's one record of settings and per-caller state, for its whole run.

#include <array>
#include <string>

namespace kit {
class Session;
}

/// Ten incoming-alias slots exist, whatever MaxInAliases says.
constexpr int kAliasSlots = 10;

/// The program title, handed to the kit and shown on the main screen.
inline constexpr const char* kProgramTitle = "VELMORA  v2.00";

/// The missing-value mark: a field still holding exactly this after the
/// configuration has been read was not configured.
inline constexpr const char* kNone = "none";

struct DoorState {
  /// The caller's session: every screen of the door talks to the caller
  /// through it. Set by the start-up before anything is shown.
  kit::Session* kit = nullptr;

  /// Slots 1 to 10 live at [0] to [9]; slots 1 to incomingCount are in use.
  std::array<std::string, kAliasSlots> incomingAlias;
  std::string outgoingAlias;
  int incomingCount = 0;
  int outgoingDefined = 0;
  int maxInAliases = 0;
  std::string uuPath;
  std::string aliasInPath;
  std::string aliasOutPath;
  int callerAnsi = 0;
  std::string domain;
  std::string defaultName;
  std::string beforeName;
  char answerKey = 0;

  /// The configuration file as named on the command line.
  std::string configName;
};
