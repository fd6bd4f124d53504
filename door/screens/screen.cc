#include "door/screens/screen.h"

#include "door/core/door_state.h"
#include "kit/door_kit.h"

namespace velmo {

void clearScreen(const DoorState& door) {
  if (door.callerAnsi) {
    // Line wrap on and a black background before the erase, so the whole
    // screen comes up black whatever the caller's terminal had set.
    door.kit->dispRaw("\x1b[?7h\x1b[40m\x1b[2J");
    door.kit->dispRaw("\x0c");
    door.kit->clearScreen();
    return;
  }
  door.kit->clearScreen();
  door.kit->print("\n\r");
}

void aliasesChanged(const DoorState& door, const LineChanges& changes) {
  if (door.afterChange) door.afterChange(changes);
}

}  // namespace velmo
