#include "door/alias/alias_ops.h"
#include "door/screens/caller_entries.h"
#include "door/screens/change_report.h"
#include "door/screens/name_entry.h"
#include "door/screens/screens.h"
#include "door/core/door_state.h"
#include "door/screens/screen.h"
#include "kit/door_kit.h"

namespace velmo {

namespace {

// Removes the outgoing alias and shows what the file then holds; unchanged
// when the files were busy and nothing changed (the caller was told).
void removeOutgoing(DoorState& door) {
  const ChangeResult result = removeOwn(aliasStoreOf(door), callerOf(door), AliasKind::Out, door.outgoingAlias);
  if (reportChange(door, result, {ChangeAction::Remove, AliasKind::Out, door.outgoingAlias}))
    takeOutgoingEntry(door, result.callerAliases);
}

// The current alias and the question about it. True when the caller wants a
// new alias; false when the screen is done (kept or removed).
bool askAboutCurrent(DoorState& door) {
  if (!door.outgoingDefined) return true;
  door.kit->setColour(9);
  door.kit->print("\n\ryou have %s%s@%s defined.\n\r", door.config.beforeName, door.outgoingAlias, door.config.domain);
  door.kit->print("Are you sure you want to change it (Y/N/R <R=remove it>)? ");
  door.answerKey = door.kit->getAnswer("YNR");
  if (door.answerKey == 'Y') return true;
  if (door.answerKey == 'R') {
    door.kit->print("\n\r\n\rRemoving old alias, please wait..");
    removeOutgoing(door);
  }
  return false;
}

}  // namespace

void changeOutgoingAlias(DoorState& door) {
  clearScreen(door);
  std::string name;
  for (;;) {
    if (!askAboutCurrent(door) || door.endStatus) return;
    char answer = enterAliasName(door, AliasScreen::Outgoing, name);
    if (answer == 'Q') return;
    if (answer == 'Y') break;
  }
  showCheckingLine(door, name);
  const ChangeResult result = replaceOutgoing(aliasStoreOf(door), callerOf(door), name);
  if (!reportChange(door, result, {ChangeAction::Replace, AliasKind::Out, name})) {
    if (result.outcome == Outcome::Refused) loadOutgoingEntry(door);
    return;
  }
  door.kit->setColour(3);
  door.kit->print("\n\r\n\r%s passed the tests, setting it as your outbound address.", name);
  door.kit->print("\n\rYou should make this address a incoming address also, so ");
  door.kit->print("\n\rpeople can simply reply to your mail.\n\r");
  door.kit->print("\n\rUpdating files, Please wait...");
  takeOutgoingEntry(door, result.callerAliases);
  door.kit->setColour(12);
  door.kit->print("\n\rDONE!");
  pressEnterPause(door);
}

}  // namespace velmo
