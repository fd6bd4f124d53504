#pragma once

#include "door/alias/alias_file.h"

namespace velmo {
// The caller's own entries in the alias files, as DoorState holds them.

struct DoorState;

/// Builds defaultName from the kit's caller name, then loads the caller's
/// incoming aliases from ALIAS.IN and the outgoing alias from ALIAS.OUT. A
/// name that leaves no usable address ends the door with the kit's critical
/// error status, before any file is read.
void loadCallerEntries(DoorState& door);

/// Refills incomingAlias and incomingCount from ALIAS.IN, in file order, up
/// to the ten slots, also past maxInAliases (adding is offered only below it). Ends the door (exit
/// status 0) when the file cannot be read.
void loadIncomingEntries(DoorState& door);

/// Refills outgoingAlias and outgoingDefined from the caller's first line in
/// ALIAS.OUT. Ends the door (exit status 0) when the file cannot be read.
void loadOutgoingEntry(DoorState& door);

/// The same two from the caller's aliases a change left in the file (in file
/// order, as changeAliasFile gives them), without reading it again.
void takeIncomingEntries(DoorState& door, const OwnedAliases& owned);
void takeOutgoingEntry(DoorState& door, const OwnedAliases& owned);

/// What to collect of a change of ALIAS.IN or ALIAS.OUT for the two above.
OwnedAliases incomingAfterChange();
OwnedAliases outgoingAfterChange();

}  // namespace velmo
