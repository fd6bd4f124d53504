// The sysop's check on its own, for the tests: the same entry point that
// velmoset calls for "velmoset --check CONFIG".

#include <cstring>

#include "sysop/board_check.h"

int main(int argc, char** argv) { return runCheck(argc, argv); }
