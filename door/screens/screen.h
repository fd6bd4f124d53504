#pragma once

namespace velmo {

struct DoorState;
struct LineChanges;

/// Clears the caller's screen; every screen of the door starts with it.
void clearScreen(const DoorState& door);

/// Runs the door's afterChange hook, if any: called right after every change
/// to an alias file that is done, before the caller is told so.
void aliasesChanged(const DoorState& door, const LineChanges& changes);

}  // namespace velmo
