#pragma once

struct DoorState;

/// Clears the caller's screen; every screen of the door starts with it.
void clearScreen(const DoorState& door);
