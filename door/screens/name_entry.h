#pragma once
// Entry of a new alias name, shared by both alias screens.

#include <string>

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

}  // namespace velmo
