// velmoset: the door's setup utility, run once by the system operator.

#include <cstdio>
#include <cstring>

#include "setup/check/board_check.h"
#include "platform/cleanup.h"
#include "setup/flow.h"

int main(int argc, char** argv) {
  // First of all: from here on every way out puts the terminal back.
  platform::installCleanup();
  // A configuration file literally named --version is not a case to keep.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("velmoset (VELMORA) 2.00");
    return 0;
  }
  // The sysop's check of a board: reads, reports, changes nothing.
  if (argc > 1 && std::strcmp(argv[1], "--check") == 0) return runCheck(argc, argv);
  return setup::runSetup(argc, argv);
}
