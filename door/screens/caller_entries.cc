#include "door/screens/caller_entries.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "door/alias/alias_ops.h"
#include "door/alias/name_rules.h"
#include "door/core/door_state.h"
#include "door/screens/change_report.h"
#include "kit/door_kit.h"

namespace velmo {

namespace {

// Tells the caller, and the log the same words for after the board has
// cleared the screen; the door ends with `status`.
void tellAndEnd(DoorState& door, const char* message, int status) {
  door.kit->print(message);
  door.kit->setEndReason(message);
  door.endStatus = status;
}

}  // namespace

void loadCallerEntries(DoorState& door) {
  door.defaultName = buildDefaultName(door.kit->settings().userName);
  if (!usableDefaultName(door.defaultName)) {
    // Nothing of the name can stand in an address: any line written for
    // this caller would route mail to nobody, or to somebody else.
    tellAndEnd(door, "\n\rYour name gives no usable Internet address. Please ask the sysop.\n\r",
               kit::kCriticalError);
    door.kit->consoleMessage("critical error: the caller's name \"" + door.kit->settings().userName +
                             "\" leaves no usable address name");
    return;
  }
  loadIncomingEntries(door);
  if (!door.endStatus) loadOutgoingEntry(door);
}

void loadIncomingEntries(DoorState& door) {
  std::vector<std::string> aliases;
  // All of them, up to the ten slots, even past MaxInAliases (a hand-edited
  // file, or the same caller adding on two nodes in older versions): an alias
  // that receives mail must be seen and can be removed.
  if (readCallerAliases(aliasStoreOf(door), AliasKind::In, door.defaultName, kAliasSlots, aliases) !=
      platform::Status::Ok) {
    tellAndEnd(door, "There was an error opening one of the alias files, Exiting", 0);
    return;
  }
  takeIncomingEntries(door, aliases);
}

void takeIncomingEntries(DoorState& door, const std::vector<std::string>& aliases) {
  door.incomingCount = std::min(static_cast<int>(aliases.size()), kAliasSlots);
  for (int slot = 0; slot < kAliasSlots; ++slot)
    door.incomingAlias[slot] = slot < door.incomingCount ? aliases[slot] : std::string();
}

void takeOutgoingEntry(DoorState& door, const std::vector<std::string>& aliases) {
  door.outgoingDefined = !aliases.empty();
  door.outgoingAlias = aliases.empty() ? std::string() : aliases.front();
}

void loadOutgoingEntry(DoorState& door) {
  std::vector<std::string> aliases;
  if (readCallerAliases(aliasStoreOf(door), AliasKind::Out, door.defaultName, 1, aliases) !=
      platform::Status::Ok) {
    tellAndEnd(door, "There was an error opening one of the alias files, Exiting.", 0);
    return;
  }
  takeOutgoingEntry(door, aliases);
}

}  // namespace velmo
