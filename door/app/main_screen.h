#pragma once

namespace velmo {

struct DoorState;

/// The main screen and its A/B/Q loop: draws the caller's addresses and the
/// menu, runs the alias screens and redraws after each. Returns on Q (after
/// the leaving text) or when an alias screen set door.endStatus.
void showMainScreen(DoorState& door);

}  // namespace velmo
