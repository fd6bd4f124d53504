#pragma once
// The sysop's moderation commands: list every alias, remove one wherever it
// stands, retire one. Changes go through the door's own locks and atomic
// rewrite, so they are safe while doors run, and each leaves its line in
// the board's log (door/core/change_log.h). Every command returns its exit
// status (sysop/exit_status.h).

#include <string>

#include "sysop/board_check.h"

/// A sysop's command as the command line gave it.
struct SysopCommand {
  std::string config;  ///< the board's configuration file
  std::string name;    ///< the NAME of --remove and --retire
  ReportForm form = ReportForm::Text;
};

/// `velmoset --list CONFIG [--json]`: every alias line of both files, with
/// its file (incoming or outgoing), line number, alias and owner; a line
/// without an owner or an alias is listed and flagged. Done also when the
/// board holds no alias.
int runList(const SysopCommand& command);

/// `velmoset --remove NAME CONFIG`: removes the alias NAME from both files,
/// whoever holds it. Unchanged when nobody holds it.
int runRemove(const SysopCommand& command);

/// `velmoset --retire NAME CONFIG`: adds NAME to TRASH.CAN, then removes it
/// as --remove does. Unchanged when it was retired already and held by
/// nobody.
int runRetire(const SysopCommand& command);

/// `velmoset --postfix CONFIG`: rebuilds the mail system's tables from the
/// alias files. Done when built, a fault (with a message) when not.
int runPostfix(const SysopCommand& command);
