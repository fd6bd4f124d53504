// velmoset: the door's setup utility, run once by the system operator.

#include <cstdio>
#include <cstring>

#include "setup/flow.h"

int main(int argc, char** argv) {
  // A configuration file literally named --version is not a case to keep.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("velmoset (VELMORA) 2.00");
    return 0;
  }
  return setup::runSetup(argc, argv);
}
