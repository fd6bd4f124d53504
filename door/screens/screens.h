#pragma once

namespace velmo {

struct DoorState;

/// Main-menu A: the caller's incoming aliases, with add and remove. Returns
/// when the caller goes back to the main screen.
void incomingMenu(DoorState& door);

/// Main-menu B: keep, remove or replace the outgoing alias. Returns when the
/// caller goes back to the main screen.
void changeOutgoingAlias(DoorState& door);

}  // namespace velmo
