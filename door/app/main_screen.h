#pragma once

namespace velmo {

struct DoorState;

/// The main screen and its A/B/Q loop: draws the caller's addresses and the
/// menu, runs the alias screens and redraws after each. Q ends the program.
[[noreturn]] void showMainScreen(DoorState& door);

}  // namespace velmo
