// The door program: started by the board's batch file for each caller.
#include "door/app/program_state.h"
#include "door/app/startup.h"
#include "kit/door_kit.h"
#include "platform/cleanup.h"

int main(int argc, char** argv) {
  using namespace velmo;
  // First of all: from here on every way out deletes our lock files and puts
  // the terminal back.
  platform::installCleanup();
  static kit::Session session;
  static ProgramState program;
  program.door.kit = &session;
  return runDoor(program, argc, argv);
}
