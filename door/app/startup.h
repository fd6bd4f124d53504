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

/// When the configuration keeps mail tables (PostfixMaps or SynchronetDir),
/// completes `program.mail` from it as read (alias files, BeforeName, Domain,
/// the session's log) and sets the door's afterChange hook to bring every
/// kept table in step with each change's lines (updateMailTables), logging
/// what it did; a failed update is logged and changes nothing else. With
/// SynchronetDir it also sets nameTakenElsewhere: a name the board's own
/// users or alias table hold, or that cannot be checked, is not given out.
/// Without either it does nothing.
void keepMailTablesInStep(ProgramState& program);

/// Sets callerAnsi from the kit's caller-has-ANSI setting (after kit start).
void readTerminalType(DoorState& door);

/// The whole start-up, then the main screen. Returns the exit status when it
/// ends before the kit starts; otherwise the program ends inside.
int runDoor(ProgramState& program, int argc, char** argv);

}  // namespace velmo
