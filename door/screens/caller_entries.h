#pragma once

#include <string>
#include <vector>

namespace velmo {
// The caller's own entries in the alias files, as DoorState holds them.

struct DoorState;

/// Builds defaultName from the kit's caller name, then loads the caller's
/// incoming aliases from ALIAS.IN and the outgoing alias from ALIAS.OUT. A
/// name that leaves no usable address is told and sets door.endStatus to
/// the kit's critical error status, before any file is read; an alias file
/// that cannot be read is told as the two loads below tell it, and sets
/// door.endStatus to 0 (the outgoing alias is then not loaded).
void loadCallerEntries(DoorState& door);

/// Refills incomingAlias and incomingCount from ALIAS.IN, in file order, up
/// to the ten slots, also past maxInAliases (adding is offered only below
/// it). When the file cannot be read it is told (to the caller, and as the
/// log's end reason) and door.endStatus is 0.
void loadIncomingEntries(DoorState& door);

/// Refills outgoingAlias and outgoingDefined from the caller's first line in
/// ALIAS.OUT. When the file cannot be read it is told (to the caller, and as
/// the log's end reason) and door.endStatus is 0.
void loadOutgoingEntry(DoorState& door);

/// The same two from the caller's aliases a change left in the file (in file
/// order, as the change gives them), without reading it again.
void takeIncomingEntries(DoorState& door, const std::vector<std::string>& aliases);
void takeOutgoingEntry(DoorState& door, const std::vector<std::string>& aliases);

}  // namespace velmo
