#include "door/screens/name_entry.h"

#include "door/alias/name_rules.h"
#include "door/alias/role_names.h"
#include "door/alias/trash_can.h"
#include "door/core/door_state.h"
#include "door/core/lock.h"
#include "door/screens/screen.h"
#include "kit/door_kit.h"
#include "platform/ascii.h"
#include "platform/exclusive_create.h"
#include "platform/printable.h"

namespace velmo {

namespace {

// Shows the sysop's explanation screen under its lock; false when there is
// none to show, so the built-in text is printed instead.
bool showExplanationFile(const DoorState& door, const char* file) {
  // The door's own directory is the sysop's: a symbolic link is followed,
  // but a FIFO, device or directory there is never opened (it could hang
  // the door); it counts as absent, and the log says so.
  if (!platform::isRegularFile(file)) {
    if (platform::pathExists(file)) door.kit->log(std::string(file) + ": not a regular file, not shown");
    return false;
  }
  // Kept busy by a live holder (the sysop saving it), the file is not shown:
  // the built-in text stands in for it.
  if (lockFile(file) == LockResult::Busy) return false;
  int shown = door.kit->sendFile(file);
  unlockFile(file);
  return shown == 1;
}

void showExplanation(const DoorState& door, AliasScreen screen) {
  const bool ansi = door.callerAnsi;
  const char* file = screen == AliasScreen::Outgoing ? (ansi ? "OUT.ANS" : "OUT.ASC")
                                                      : (ansi ? "IN.ANS" : "IN.ASC");
  if (showExplanationFile(door, file)) return;
  if (ansi) door.kit->setColour(11);
  door.kit->print("\n\rMost always it is a good idea to use all lowercase in Internet E-mail names");
  door.kit->print("\n\rso all characters will be converted to lowercase.  Please do not enter anything");
  door.kit->print("\n\rvulgar or improper for a alias. It will most likely be checked");
  if (ansi) {
    door.kit->print("\n\r`bright blue`Any spaces you enter will be converted to a period(.)");
    door.kit->print("\n\r`bright green`You do NOT need to add the domain name, just the alias.");
  } else {
    door.kit->print("\n\rAny spaces you enter will be converted to a period(.)");
    door.kit->print("\n\rYou do NOT need to add the domain name, just the alias.");
  }
}

void refuseAsUsed(const DoorState& door) {
  door.kit->setColour(12);
  door.kit->print("\n\r\n\rSorry, that name is already being used.");
  pressEnterPause(door);
}

void refuseAsFull(const DoorState& door) {
  door.kit->setColour(12);
  door.kit->print("\n\r\n\rSorry, you already have the most incoming aliases allowed.");
  pressEnterPause(door);
}

[[noreturn]] void usedNameTestFailed(const DoorState& door) {
  door.kit->setColour(12);
  door.kit->print("\n\r\n\rThere was a problem opening the alias file.  Exiting..");
  door.kit->exitDoor(1, false);
}

// An alias is the sender of the caller's mail or catches mail for them: it
// must not be another caller's default address name, nor the sysop's, nor
// another caller's alias in the other file (Pat sending as the address whose
// mail goes to Bob, or catching the replies to Ann). The caller's own lines
// there are theirs: an incoming alias may also be their outgoing one. Used
// when it is; Busy when the other file could not be looked at; else Done.
AliasResult impersonates(const DoorState& door, const AliasChange& change) {
  const std::string sysop = buildDefaultName(door.kit->settings().sysopName);
  if (!sysop.empty() && platform::equalsIgnoringCase(change.newAlias, sysop) && !platform::equalsIgnoringCase(door.defaultName, sysop))
    return AliasResult::Used;
  AliasFile other = change.file.kind == AliasKind::In
                        ? AliasFile{door.aliasOutPath, AliasKind::Out}
                        : AliasFile{door.aliasInPath, AliasKind::In};
  AliasResult use = findNameUse(other, change.newAlias, change.owner, false);
  if (use == AliasResult::OpenFailed) usedNameTestFailed(door);
  return use == AliasResult::Used || use == AliasResult::Busy ? use : AliasResult::Done;
}

}  // namespace

char enterAliasName(DoorState& door, AliasScreen screen, std::string& name) {
  clearScreen(door);
  showExplanation(door, screen);
  door.kit->setColour(14);
  door.kit->print("\n\r\n\rAlias (up to 30 chrs) -> ");
  name = normaliseAliasName(door.kit->inputLine(30, 32, 127));
  door.kit->setColour(12);
  door.kit->print("\n\r%s%s@%s is what you want? Y/N/Q ", door.config.beforeName, name, door.config.domain);
  door.answerKey = door.kit->getAnswer("YNQ");
  return door.answerKey;
}

bool removeAlias(const DoorState& door, const AliasChange& change, OwnedAliases& owned) {
  switch (changeAliasFile(change, nullptr, &owned)) {
    case AliasResult::Done:
      aliasesChanged(door);
      return true;
    case AliasResult::Busy:
      filesBusy(door);
      return false;
    default:
      rewriteFailed(door);
  }
}

void filesBusy(const DoorState& door) {
  door.kit->setColour(12);
  door.kit->print("\n\r\n\rThe alias files are busy right now. Please try again in a minute.");
  pressEnterPause(door);
}

void pressEnterPause(const DoorState& door) {
  if (door.callerAnsi) {
    door.kit->setColour(11);
    door.kit->print("\n\r                          Press <");
    door.kit->setColour(12);
    door.kit->print("ENTER");
    door.kit->setColour(11);
    door.kit->print("> to continue ");
  } else {
    door.kit->print("\n\r                Press <ENTER> or <RETURN> to continue");
  }
  door.kit->getAnswer("\n\r\r");
}

void showCheckingLine(const DoorState& door, const std::string& name) {
  door.kit->setColour(9);
  door.kit->print("\n\rChecking to see if %s is already used or in trashcan", name);
}

int isNameRefused(const DoorState& door, const std::string& name) {
  const char* why = nullptr;
  switch (aliasNameFault(name)) {
    case NameFault::None:
      return 0;
    case NameFault::Empty:
      why = "\n\r\n\rSorry, an alias cannot be empty.";
      break;
    case NameFault::BadCharacter:
      why = "\n\r\n\rSorry, an alias may only hold the letters a to z, the digits 0 to 9 and . - _ +";
      break;
    case NameFault::BadPeriods:
      why = "\n\r\n\rSorry, an alias may not begin or end with a period or hold two in a row.";
      break;
    case NameFault::OptionStart:
      why = "\n\r\n\rSorry, an alias may not begin with - or +.";
      break;
  }
  door.kit->setColour(12);
  door.kit->print(why);
  pressEnterPause(door);
  return 1;
}

int isInTrashCan(const DoorState& door, const std::string& name) {
  // The lock is released before the pause: the caller may sit at it for
  // minutes while other nodes wait for the file.
  std::string problem;
  const bool retired = nameInTrashCan(kTrashCanName, name, &problem);
  if (!problem.empty()) door.kit->log(platform::printable(problem));
  // The role names are retired on every board, whatever TRASH.CAN holds.
  if (!isRoleName(name) && !retired) return 0;
  door.kit->setColour(12);
  door.kit->print("\n\r\n\rThat name is in the trash can! No chance of getting it!");
  pressEnterPause(door);
  return 1;
}

int claimAlias(const DoorState& door, const AliasChange& change, OwnedAliases& owned) {
  switch (impersonates(door, change)) {
    case AliasResult::Used:
      refuseAsUsed(door);
      return 1;
    case AliasResult::Busy:
      filesBusy(door);
      return 1;
    default:
      break;
  }
  switch (changeAliasFile(change, nullptr, &owned)) {
    case AliasResult::Done:
      aliasesChanged(door);
      return 0;
    case AliasResult::Used:
      // changeAliasFile has released the lock: no node waits on this pause.
      refuseAsUsed(door);
      return 1;
    case AliasResult::Full:
      // The caller added one on another node meanwhile: the file decides.
      refuseAsFull(door);
      return 1;
    case AliasResult::OpenFailed:
      usedNameTestFailed(door);
    case AliasResult::Busy:
      filesBusy(door);
      return 1;
    case AliasResult::WriteFailed:
      break;
  }
  rewriteFailed(door);
}

void rewriteFailed(const DoorState& door) {
  door.kit->setColour(4);
  door.kit->print("\n\r\n\rThere was a problem opening a file.  Exiting before causing damage..");
  door.kit->exitDoor(0, false);
}

}  // namespace velmo
