// velmoset: the door's setup utility, run once by the system operator.

#include "setup/flow.h"

int main(int argc, char** argv) { return setup::runSetup(argc, argv); }
