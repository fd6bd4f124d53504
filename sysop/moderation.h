#pragma once
// The sysop's moderation commands: list every alias, remove one wherever it
// stands, retire one. Changes go through the door's own locks and atomic
// rewrite, so they are safe while doors run.

#include <string>
#include <vector>

/// Exit statuses of the moderation commands.
constexpr int kModerationDone = 0;
constexpr int kModerationNotFound = 1;
constexpr int kModerationError = 2;

/// `velmoset --list CONFIG [--json]`: every alias line of both files, with
/// its file, line number, alias and owner.
int runList(const std::vector<std::string>& args);

/// `velmoset --remove NAME CONFIG`: removes the alias NAME from both files,
/// whoever holds it.
int runRemove(const std::vector<std::string>& args);

/// `velmoset --retire NAME CONFIG`: adds NAME to TRASH.CAN, then removes it
/// as --remove does.
int runRetire(const std::vector<std::string>& args);

/// `velmoset --postfix CONFIG`: rebuilds the mail system's tables from the
/// alias files. 0 when built, 1 (with a message) when not.
int runPostfix(const std::vector<std::string>& args);
