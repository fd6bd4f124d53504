#include "door/screens/change_report.h"

#include <algorithm>

#include "door/alias/name_rules.h"
#include "door/alias/trash_can.h"
#include "door/core/door_state.h"
#include "door/screens/name_entry.h"
#include "door/screens/screen.h"
#include "kit/door_kit.h"
#include "platform/printable.h"

namespace velmo {

namespace {

// The one table of what the caller is told for each refusal.
const char* refusalMessage(Refusal refusal, NameFault fault) {
  switch (refusal) {
    case Refusal::NameRule:
      switch (fault) {
        case NameFault::Empty:
          return "\n\r\n\rSorry, an alias cannot be empty.";
        case NameFault::BadCharacter:
          return "\n\r\n\rSorry, an alias may only hold the letters a to z, the digits 0 to 9 and . - _ +";
        case NameFault::BadPeriods:
          return "\n\r\n\rSorry, an alias may not begin or end with a period or hold two in a row.";
        case NameFault::OptionStart:
          return "\n\r\n\rSorry, an alias may not begin with - or +.";
        case NameFault::None:
          break;
      }
      break;
    case Refusal::RoleName:
    case Refusal::Retired:
      return "\n\r\n\rThat name is in the trash can! No chance of getting it!";
    case Refusal::DefaultName:
    case Refusal::OtherAddress:
    case Refusal::Used:
      return "\n\r\n\rSorry, that name is already being used.";
    case Refusal::Full:
      return "\n\r\n\rSorry, you already have the most incoming aliases allowed.";
    case Refusal::None:
      break;
  }
  return "\n\r\n\rSorry, that name is already being used.";
}

// The log's word for each refusal: what a log watcher counts.
const char* refusalWord(Refusal refusal) {
  switch (refusal) {
    case Refusal::NameRule: return "name-rule";
    case Refusal::RoleName: return "role-name";
    case Refusal::Retired: return "retired";
    case Refusal::DefaultName: return "default-name";
    case Refusal::OtherAddress: return "other-address";
    case Refusal::Used: return "used";
    case Refusal::Full: return "full";
    case Refusal::None: break;
  }
  return "";
}

// One line in the session's log for every change asked of the files, done
// or not, so that the log says who took or lost which alias.
void logChange(const DoorState& door, const ChangeResult& result, const AskedChange& asked) {
  ChangeLogEntry entry;
  entry.node = std::to_string(door.kit->settings().node);
  entry.caller = door.defaultName;
  entry.file = asked.file == AliasKind::In ? door.aliasInPath : door.aliasOutPath;
  entry.alias = asked.alias;
  entry.action = asked.action;
  entry.end = changeEndOf(result.outcome);
  // A removal of one's own alias that found no line left the file as it was.
  if (entry.end == ChangeEnd::Done && asked.action == ChangeAction::Remove && result.removed == 0)
    entry.end = ChangeEnd::NoChange;
  if (entry.end == ChangeEnd::Refused) entry.reason = refusalWord(result.refusal);
  door.kit->log(changeLogLine(entry));
}

void filesBusy(const DoorState& door) {
  door.kit->setColour(12);
  door.kit->print("\n\r\n\rThe alias files are busy right now. Please try again in a minute.");
  pressEnterPause(door);
}

}  // namespace

AliasStore aliasStoreOf(const DoorState& door) {
  AliasStore store;
  store.aliasIn = door.aliasInPath;
  store.aliasOut = door.aliasOutPath;
  store.trashCan = kTrashCanName;
  store.sysop = buildDefaultName(door.kit->settings().sysopName);
  store.wait = door.lockWait;
  store.times = door.lockTimes;
  store.takenElsewhere = door.nameTakenElsewhere;
  return store;
}

Caller callerOf(const DoorState& door) {
  // A hand-edited MaxInAliases above ten still leaves ten slots.
  return {door.defaultName, std::clamp(door.config.maxInAliases, 0, kAliasSlots)};
}

bool reportChange(DoorState& door, const ChangeResult& result, const AskedChange& asked) {
  if (!result.note.empty()) door.kit->log(platform::printable(result.note));
  logChange(door, result, asked);
  switch (result.outcome) {
    case Outcome::Done:
      aliasesChanged(door, result.changes);
      return true;
    case Outcome::Refused:
      // The locks are released by now: no node waits on this pause.
      door.kit->setColour(12);
      door.kit->print(refusalMessage(result.refusal, result.fault));
      pressEnterPause(door);
      return false;
    case Outcome::Busy:
      filesBusy(door);
      return false;
    case Outcome::ReadFailed:
      if (asked.action != ChangeAction::Remove) {
        door.kit->setColour(12);
        door.kit->print("\n\r\n\rThere was a problem opening the alias file.  Exiting..");
        door.endStatus = 1;
        return false;
      }
      break;
    case Outcome::WriteFailed:
      break;
  }
  door.kit->setColour(4);
  door.kit->print("\n\r\n\rThere was a problem opening a file.  Exiting before causing damage..");
  door.endStatus = 0;
  return false;
}

}  // namespace velmo
