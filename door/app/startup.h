#pragma once
// The door's start-up: command line, kit settings, the configuration file
// read under its lock, the completeness check and the alias-file names.

struct DoorState;

/// Checks the command line and fills the kit's settings (local mode with its
/// name prompt, IRQ, configuration file). Returns 1 when the usage text (or
/// the --version or --help text) was printed and the program should end with
/// status 0, else 0.
int checkArguments(DoorState& door, int argc, char** argv);

/// Sets callerAnsi from the kit's caller-has-ANSI setting (after kit start).
void readTerminalType(DoorState& door);

/// The whole start-up, then the main screen. Returns the exit status when it
/// ends before the kit starts; otherwise the program ends inside.
int runDoor(DoorState& door, int argc, char** argv);
