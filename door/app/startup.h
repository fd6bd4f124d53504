#pragma once

namespace velmo {
// The door's start-up: command line, kit settings, the configuration file
// read under its lock, the completeness check and the alias-file names.

struct DoorState;
struct ProgramState;

/// Checks the command line and fills the kit's settings (local mode with its
/// name prompt, IRQ, configuration file, and the keyword handler: the mail
/// tables' keywords into `program.mail`, every other one the door's).
enum class Arguments {
  Run,   ///< the door runs
  Told,  ///< the usage, --version or --help text was printed: end with status 0
};
Arguments checkArguments(ProgramState& program, int argc, char** argv);

/// With a maps directory configured, completes `program.mail` from the
/// configuration as read (alias files, BeforeName, Domain, the session's
/// log) and sets the door's afterChange hook to rebuild the mail tables. A
/// failed rebuild is logged and changes nothing else.
void keepMailTablesInStep(ProgramState& program);

/// Sets callerAnsi from the kit's caller-has-ANSI setting (after kit start).
void readTerminalType(DoorState& door);

/// The whole start-up, then the main screen. Returns the exit status when it
/// ends before the kit starts; otherwise the program ends inside.
int runDoor(ProgramState& program, int argc, char** argv);

}  // namespace velmo
