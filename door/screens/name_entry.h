#pragma once
// Entry of a new alias name and the checks both alias screens run on it.

#include <string>

#include "door/alias/alias_file.h"

namespace velmo {

struct DoorState;

/// Which alias screen asks, and so which explanation files are shown.
enum class AliasScreen { Outgoing, Incoming };

/// Clears the screen, shows the explanation, reads up to 30 characters,
/// normalises them into `name` and asks for confirmation. Returns the answer
/// 'Y', 'N' or 'Q' (also kept in answerKey).
char enterAliasName(DoorState& door, AliasScreen screen, std::string& name);

/// The continue pause: waits for Enter.
void pressEnterPause(const DoorState& door);

/// The line shown after a confirmed name, before its checks.
void showCheckingLine(const DoorState& door, const std::string& name);

/// 1 when the name breaks the Internet-name rule, after the caller has been
/// told and has pressed Enter; 0 otherwise.
int isNameRefused(const DoorState& door, const std::string& name);

/// 1 when the name is a role name (roleNames) or stands in TRASH.CAN, after
/// the caller has been told and has pressed Enter; 0 otherwise.
int isInTrashCan(const DoorState& door, const std::string& name);

/// The used-name test and the change together: refuses `change.newAlias`
/// when it is held in the file, is another caller's alias in the other file
/// or another caller's (or the sysop's) default address name, or when the
/// file already holds `change.ownedLimit` lines of the caller, else makes the
/// change. 1 when refused, after the caller has been told and has pressed
/// Enter (also when the files were busy and nothing changed); 0 when the
/// change is on disk, with the caller's aliases the file then holds in
/// `owned` (changeAliasFile).
/// Ends the door when an alias file cannot be read (1) or rewritten (0).
int claimAlias(const DoorState& door, const AliasChange& change, OwnedAliases& owned);

/// Tells the caller that a live node keeps the alias files busy (nothing was
/// changed) and waits for Enter.
void filesBusy(const DoorState& door);

/// Makes a removal the caller asked for: true when it is on disk (the mail
/// tables kept in step, `owned` what the file then holds of the caller),
/// false when the files were busy and nothing changed (the caller was told).
/// Ends the door when the file cannot be rewritten.
bool removeAlias(const DoorState& door, const AliasChange& change, OwnedAliases& owned);

/// Ends the door with the rewrite failure message (exit status 0).
[[noreturn]] void rewriteFailed(const DoorState& door);

}  // namespace velmo
