// Placeholder until the alias store lands.
#include "door/alias/caller_entries.h"
#include "door/alias/screens.h"

void loadCallerEntries(DoorState&) {}
void incomingMenu(DoorState&) {}
void changeOutgoingAlias(DoorState&) {}
