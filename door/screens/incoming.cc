/*
 * Runs the caller's menu of incoming aliases: each round draws the list, reads one key and adds or
 * removes an alias. The slots in DoorState are what is drawn and chosen from, while changes go to
 * the alias file through addIncoming and removeOwn. Each result passes through reportChange first,
 * and once a change is done the slots are refilled from the aliases it returns, so the next list
 * matches the file. The menu ends on Q, after a confirmed removal, or when endStatus is set.
 */
#include <algorithm>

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

// Each row takes the prefix, the alias and the domain, in that order. The tenth drops the leading
// space so that its bracket lines up with the others.
constexpr const char* kRowFormats[kAliasSlots] = {
    "\n\r 1)  %s%s@%s\n\r", " 2)  %s%s@%s\n\r", " 3)  %s%s@%s\n\r", " 4)  %s%s@%s\n\r",
    " 5)  %s%s@%s\n\r",     " 6)  %s%s@%s\n\r", " 7)  %s%s@%s\n\r", " 8)  %s%s@%s\n\r",
    " 9)  %s%s@%s\n\r",     "10)  %s%s@%s\n\r",
};

struct RemovalKeys {
  const char* prompt;
  const char* keys;
};

// Indexed by the number of entries less one. The answer is a single key, so the tenth entry is
// chosen with A.
constexpr RemovalKeys kRemovalKeys[kAliasSlots] = {
    {"(1-1,Q)? -> ", "1Q"},
    {"(1-2,Q)? -> ", "12Q"},
    {"(1-3,Q)? -> ", "123Q"},
    {"(1-4,Q)? -> ", "1234Q"},
    {"(1-5,Q)? -> ", "12345Q"},
    {"(1-6,Q)? -> ", "123456Q"},
    {"(1-7,Q)? -> ", "1234567Q"},
    {"(1-8,Q)? -> ", "12345678Q"},
    {"(1-9,Q)? -> ", "123456789Q"},
    {"(1-9,A,Q <A is 10>)? -> ", "123456789AQ"},
};

int slotsInUse(const DoorState& door) { return std::clamp(door.incomingCount, 0, kAliasSlots); }

// A hand-edited MaxInAliases above ten still leaves ten slots.
bool mayAdd(const DoorState& door) {
  // With a limit of 3 and 4 aliases loaded, 4 < 3 is false: all four are listed, but adding is not
  // offered.
  return slotsInUse(door) < std::min(door.config.maxInAliases, kAliasSlots);
}

void showList(const DoorState& door) {
  clearScreen(door);
  door.kit->setColour(14);
  door.kit->print("\n\rYou have the following address(es) set up for incoming messages");
  door.kit->print("\n\r to come to you:\n\r");
  door.kit->setColour(11);
  for (int slot = 0; slot < slotsInUse(door); ++slot)
    door.kit->print(kRowFormats[slot], door.config.beforeName, door.incomingAlias[slot], door.config.domain);
  if (slotsInUse(door) == 0) door.kit->print("\n\rNone defined\n\r");
  door.kit->setColour(9);
  door.kit->print("\n\rWould you like to: ");
  if (mayAdd(door)) {
    door.kit->setColour(13);
    door.kit->print("A) ");
    door.kit->setColour(14);
    door.kit->print("Add another");
  }
  door.kit->setColour(13);
  door.kit->print("  R) ");
  door.kit->setColour(14);
  door.kit->print("Remove one");
  door.kit->setColour(13);
  door.kit->print("  Q) ");
  door.kit->setColour(14);
  door.kit->print("Quit");
}

void addIncomingAlias(DoorState& door) {
  std::string name;
  char answer;
  do {
    // N asks for a name again; Q leaves before any file is touched.
    answer = enterAliasName(door, AliasScreen::Incoming, name);
  } while (answer == 'N');
  if (answer == 'Q') return;
  showCheckingLine(door, name);
  // The limit is counted in the file under its lock: the same caller may be
  // adding on another node at this moment.
  const ChangeResult result = addIncoming(aliasStoreOf(door), callerOf(door), name);
  if (!reportChange(door, result, {ChangeAction::Add, AliasKind::In, name})) {
    // A refusal may come of a change made on another node: the list shows
    // what the file holds now. Busy files are not waited for again.
    if (result.outcome == Outcome::Refused) loadIncomingEntries(door);
    return;
  }
  door.kit->setColour(3);
  door.kit->print("\n\r\n\r%s passed the tests, adding it to your list.", name);
  takeIncomingEntries(door, result.callerAliases);
  pressEnterPause(door);
}

// True when the caller goes back to the main screen, false for the menu.
bool removeIncomingAlias(DoorState& door) {
  door.kit->setColour(13);
  door.kit->print("\n\r\n\rRemove which entry ");
  const int count = slotsInUse(door);
  if (count == 0) {
    door.kit->setColour(4);
    door.kit->print("\n\rYou do not have any entries entered!");
    pressEnterPause(door);
    return false;
  }
  door.kit->print(kRemovalKeys[count - 1].prompt);
  door.answerKey = door.kit->getAnswer(kRemovalKeys[count - 1].keys);
  if (door.answerKey == 'Q') return false;
  // Slots count from 1 here: '3' - '0' gives 3, which is incomingAlias[2].
  const int slot = door.answerKey == 'A' ? 10 : door.answerKey - '0';
  door.kit->setColour(4);
  door.kit->print("\n\rAre you sure you want to delete ");
  door.kit->print("%s%s@%s", door.config.beforeName, door.incomingAlias[slot - 1], door.config.domain);
  door.kit->print(" (Y/N)? ");
  door.answerKey = door.kit->getAnswer("YN");
  if (door.answerKey == 'N') return false;
  // The removal goes by the alias's text, not its position in the list.
  const ChangeResult result =
      removeOwn(aliasStoreOf(door), callerOf(door), AliasKind::In, door.incomingAlias[slot - 1]);
  if (reportChange(door, result, {ChangeAction::Remove, AliasKind::In, door.incomingAlias[slot - 1]}))
    takeIncomingEntries(door, result.callerAliases);
  // Also reached when the removal failed; reportChange has told the caller by then, and the slots
  // keep their old contents.
  return true;
}

}  // namespace

void incomingMenu(DoorState& door) {
  for (;;) {
    showList(door);
    // Uses the same test as showList, so A is accepted only while it is offered.
    door.answerKey = door.kit->getAnswer(mayAdd(door) ? "ARQ" : "RQ");
    if (door.answerKey == 'A') {
      addIncomingAlias(door);
    } else if (door.answerKey == 'R') {
      if (removeIncomingAlias(door)) return;
    } else {
      return;
    }
    if (door.endStatus) return;
  }
}

}  // namespace velmo
