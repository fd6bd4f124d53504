#pragma once
// How both alias screens make a change and tell the caller how it ended.

#include <string>

#include "door/alias/alias_ops.h"
#include "door/core/change_log.h"

namespace velmo {

struct DoorState;

/// The board's alias store as this door reaches it, and the caller in it.
AliasStore aliasStoreOf(const DoorState& door);
Caller callerOf(const DoorState& door);

/// What the caller asked for: the log's line of it, and what the caller is
/// told when it fails. A new name (Add, Replace) that finds a file it cannot
/// read ends the door with status 1; a removal (Remove) that cannot read or
/// rewrite one ends it with status 0.
struct AskedChange {
  ChangeAction action = ChangeAction::Add;
  AliasKind file = AliasKind::In;
  std::string alias;  ///< the name as the caller gave or chose it
};

/// Logs the change (door/core/change_log.h) and tells the caller how it
/// ended, unless it is done: a refusal's reason (rulebook.h, through the
/// screens' one table of texts) or busy files, each followed by the pause; a
/// file error is told and sets door.endStatus. On Done the mail tables are
/// kept in step first (the door's afterChange). True when the change is on
/// disk.
bool reportChange(DoorState& door, const ChangeResult& result, const AskedChange& asked);

}  // namespace velmo
