#pragma once

struct DoorState;

/// Builds defaultName from the kit's caller name, then loads the caller's
/// incoming aliases from ALIAS.IN and the outgoing alias from ALIAS.OUT.
void loadCallerEntries(DoorState& door);
