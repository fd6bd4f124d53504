#pragma once
// How both alias screens make a change and tell the caller how it ended.

#include "door/alias/alias_ops.h"

namespace velmo {

struct DoorState;

/// The board's alias store as this door reaches it, and the caller in it.
AliasStore aliasStoreOf(const DoorState& door);
Caller callerOf(const DoorState& door);

/// What a change was, for what the caller is told when it fails.
enum class ChangeKind {
  Claim,    ///< a new name: a file that cannot be read ends the door with status 1
  Removal,  ///< a removal: a file that cannot be read or rewritten ends it with status 0
};

/// Tells the caller how a change ended, unless it is done: a refusal's
/// reason (rulebook.h, through the screens' one table of texts) or busy
/// files, each followed by the pause; a file error is told and sets
/// door.endStatus. On Done the mail tables are kept in step first (the
/// door's afterChange). True when the change is on disk.
bool reportChange(DoorState& door, const ChangeResult& result, ChangeKind kind);

}  // namespace velmo
