// The door program: started by the board's batch file for each caller.
#include "door/core/door_state.h"
#include "door/app/startup.h"

int main(int argc, char** argv) {
  static DoorState door;
  return runDoor(door, argc, argv);
}
