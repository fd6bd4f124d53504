#include "door/screens/caller_entries.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "door/alias/alias_file.h"
#include "door/alias/name_rules.h"
#include "door/core/door_state.h"
#include "kit/door_kit.h"

namespace velmo {

void loadCallerEntries(DoorState& door) {
  door.defaultName = buildDefaultName(door.kit->settings().userName);
  if (!usableDefaultName(door.defaultName)) {
    // Nothing of the name can stand in an address: any line written for
    // this caller would route mail to nobody, or to somebody else.
    door.kit->print("\n\rYour name gives no usable Internet address. Please ask the sysop.\n\r");
    door.kit->consoleMessage("critical error: the caller's name \"" + door.kit->settings().userName +
                        "\" leaves no usable address name");
    door.kit->exitDoor(kit::kCriticalError, false);
  }
  loadIncomingEntries(door);
  loadOutgoingEntry(door);
}

void loadIncomingEntries(DoorState& door) {
  std::vector<std::string> aliases;
  // All of them, up to the ten slots, even past MaxInAliases (a hand-edited
  // file, or the same caller adding on two nodes in older versions): an alias
  // that receives mail must be seen and can be removed.
  if (readOwnedAliases({door.aliasInPath, AliasKind::In}, door.defaultName, kAliasSlots, aliases) !=
      platform::Status::Ok) {
    door.kit->print("There was an error opening one of the alias files, Exiting");
    door.kit->exitDoor(0, false);
  }
  takeIncomingEntries(door, {kAliasSlots, std::move(aliases)});
}

void takeIncomingEntries(DoorState& door, const OwnedAliases& owned) {
  door.incomingCount = std::min(static_cast<int>(owned.aliases.size()), kAliasSlots);
  for (int slot = 0; slot < kAliasSlots; ++slot)
    door.incomingAlias[slot] = slot < door.incomingCount ? owned.aliases[slot] : std::string();
}

void takeOutgoingEntry(DoorState& door, const OwnedAliases& owned) {
  door.outgoingDefined = !owned.aliases.empty();
  door.outgoingAlias = owned.aliases.empty() ? std::string() : owned.aliases.front();
}

OwnedAliases incomingAfterChange() { return {kAliasSlots, {}}; }
OwnedAliases outgoingAfterChange() { return {1, {}}; }

void loadOutgoingEntry(DoorState& door) {
  std::vector<std::string> aliases;
  if (readOwnedAliases({door.aliasOutPath, AliasKind::Out}, door.defaultName, 1, aliases) !=
      platform::Status::Ok) {
    door.kit->print("There was an error opening one of the alias files, Exiting.");
    door.kit->exitDoor(0, false);
  }
  takeOutgoingEntry(door, {1, std::move(aliases)});
}

}  // namespace velmo
