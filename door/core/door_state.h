#pragma once
// The door's one record for its whole run: the configuration as read, the
// caller's session, and the caller's state, kept apart.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "door/core/door_config.h"
#include "platform/lock_file.h"

namespace kit {
class Session;
}

namespace velmo {

struct LineChanges;  // door/alias/alias_file.h

/// The program title, handed to the kit and shown on the main screen.
inline constexpr const char* kProgramTitle = "VELMORA  v2.00";

struct DoorState {
  DoorConfig config;
  std::string aliasInPath;   ///< derived from config once it is read
  std::string aliasOutPath;

  /// The caller's session: every screen of the door talks to the caller
  /// through it. Set by the start-up before anything is shown.
  kit::Session* kit = nullptr;

  /// How this node waits for a lock: with the caller served once the
  /// session runs. Set by the start-up; empty means a plain sleep.
  platform::LockWait lockWait;
  /// The lock's timings: the waits count in steps of the wait above (so a
  /// test's shorter second shortens them too), the ages in milliseconds,
  /// scaled by the start-up to the same second.
  platform::LockTimes lockTimes;

  /// Set when a file error has been told to the caller and the door must
  /// end with this status; the screens then return, and the program ends it.
  std::optional<int> endStatus;

  /// Called after every change the door makes to an alias file, with the
  /// lines it put in and took out, once the file is in place and its locks
  /// are released, before the caller is told the change is done (see
  /// aliasesChanged). Set by the program; empty when nothing else follows
  /// the alias files.
  std::function<void(const LineChanges&)> afterChange;
  /// Whether a name is taken outside the alias files (AliasStore's
  /// takenElsewhere). Set by the program; empty when nothing else takes one.
  std::function<bool(const std::string& name, std::string& note)> nameTakenElsewhere;

  // --- The caller ---------------------------------------------------------
  std::string defaultName;   ///< the caller's own name, as it is in the files
  bool callerAnsi = false;   ///< the caller's terminal takes ANSI codes
  /// Slots 1 to 10 live at [0] to [9]; slots 1 to incomingCount are in use.
  std::array<std::string, kAliasSlots> incomingAlias;
  int incomingCount = 0;
  std::string outgoingAlias;
  bool outgoingDefined = false;
  char answerKey = 0;        ///< the last menu answer
};

}  // namespace velmo
