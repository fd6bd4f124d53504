/*
 * Runs the caller's incoming-alias screen as a loop: draw the list, take one key, then add, remove
 * or leave. The list shown is the copy held in the door state, while the changes go to the alias
 * file, so both paths reload that copy after they have tried a change. Adding returns to the menu
 * whatever its result; a confirmed removal leaves it, and a cancelled one does not.
 */
#include <algorithm>

#include "door/alias/alias_file.h"
#include "door/alias/caller_entries.h"
#include "door/alias/name_entry.h"
#include "door/alias/screens.h"
#include "door/core/door_state.h"
#include "door/core/screen.h"
#include "kit/door_kit.h"

namespace {

constexpr const char* kRowFormats[kAliasSlots] = {
    "\n\r 1)  %s%s@%s\n\r", " 2)  %s%s@%s\n\r", " 3)  %s%s@%s\n\r", " 4)  %s%s@%s\n\r",
    " 5)  %s%s@%s\n\r",     " 6)  %s%s@%s\n\r", " 7)  %s%s@%s\n\r", " 8)  %s%s@%s\n\r",
    " 9)  %s%s@%s\n\r",     "10)  %s%s@%s\n\r",
};

// The prompt and its accepted keys sit in one row so that they stay in step. Row n-1 serves a list
// of n aliases: with three, row 2 offers 1 to 3 and Q.
struct RemovalKeys {
  const char* prompt;
  const char* keys;
};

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

// Clamped because the result bounds the loop over the row formats and picks the removal row; a
// count outside 0 to kAliasSlots would index past those tables.
int slotsInUse(const DoorState& door) { return std::clamp(door.incomingCount, 0, kAliasSlots); }

// A hand-edited MaxInAliases above ten still leaves ten slots.
bool mayAdd(const DoorState& door) {
  return slotsInUse(door) < std::min(door.config.maxInAliases, kAliasSlots);
}

void showList(const DoorState& door) {
  clearScreen(door);
  kit::setColour(14);
  kit::print("\n\rYou have the following address(es) set up for incoming messages");
  kit::print("\n\r to come to you:\n\r");
  kit::setColour(11);
  for (int slot = 0; slot < slotsInUse(door); ++slot)
    kit::print(kRowFormats[slot], door.config.beforeName, door.incomingAlias[slot], door.config.domain);
  // R stays on offer with an empty list; removeIncomingAlias answers that case itself.
  if (slotsInUse(door) == 0) kit::print("\n\rNone defined\n\r");
  kit::setColour(9);
  kit::print("\n\rWould you like to: ");
  if (mayAdd(door)) {
    kit::setColour(13);
    kit::print("A) ");
    kit::setColour(14);
    kit::print("Add another");
  }
  kit::setColour(13);
  kit::print("  R) ");
  kit::setColour(14);
  kit::print("Remove one");
  kit::setColour(13);
  kit::print("  Q) ");
  kit::setColour(14);
  kit::print("Quit");
}

// An answer of N asks for the name again, and Q leaves with nothing changed. The name must pass
// both checks before the file is touched.
void addIncomingAlias(DoorState& door) {
  std::string name;
  char answer;
  do {
    answer = enterAliasName(door, AliasScreen::Incoming, name);
  } while (answer == 'N');
  if (answer == 'Q') return;
  showCheckingLine(name);
  if (isNameRefused(door, name) || isInTrashCan(door, name)) return;
  AliasChange change;
  change.file = {door.aliasInPath, AliasKind::In};
  change.owner = door.defaultName;
  change.add = true;
  change.newAlias = name;
  // The limit is counted in the file under its lock: the same caller may be
  // adding on another node at this moment.
  change.ownedLimit = std::clamp(std::min(door.config.maxInAliases, kAliasSlots), 0, kAliasSlots);
  // A true result means no success message; the list is reloaded on both paths.
  if (claimAlias(door, change)) {
    loadIncomingEntries(door);
    return;
  }
  kit::setColour(3);
  kit::print("\n\r\n\r%s passed the tests, adding it to your list.", name);
  loadIncomingEntries(door);
  pressEnterPause(door.callerAnsi);
}

// True when the caller goes back to the main screen, false for the menu.
bool removeIncomingAlias(DoorState& door) {
  kit::setColour(13);
  kit::print("\n\r\n\rRemove which entry ");
  const int count = slotsInUse(door);
  // Must come before the table lookups, which use count - 1.
  if (count == 0) {
    kit::setColour(4);
    kit::print("\n\rYou do not have any entries entered!");
    pressEnterPause(door.callerAnsi);
    return false;
  }
  kit::print(kRemovalKeys[count - 1].prompt);
  door.answerKey = kit::getAnswer(kRemovalKeys[count - 1].keys);
  if (door.answerKey == 'Q') return false;
  // Answers are single keys, so A stands for entry 10. Slots count from 1 here: key 3 gives slot
  // 3, which is incomingAlias[2].
  const int slot = door.answerKey == 'A' ? 10 : door.answerKey - '0';
  kit::setColour(4);
  kit::print("\n\rAre you sure you want to delete ");
  kit::print("%s%s@%s", door.config.beforeName, door.incomingAlias[slot - 1], door.config.domain);
  kit::print(" (Y/N)? ");
  door.answerKey = kit::getAnswer("YN");
  if (door.answerKey == 'N') return false;
  AliasChange change;
  change.file = {door.aliasInPath, AliasKind::In};
  change.owner = door.defaultName;
  change.remove = true;
  // The entry is passed on by its text, not its position in the list.
  change.oldAlias = door.incomingAlias[slot - 1];
  if (changeAliasFile(change) != AliasResult::Done) rewriteFailed();
  loadIncomingEntries(door);
  return true;
}

}  // namespace

void incomingMenu(DoorState& door) {
  for (;;) {
    showList(door);
    // The accepted keys follow the same mayAdd test as the menu text, so A works only when it is
    // shown.
    door.answerKey = kit::getAnswer(mayAdd(door) ? "ARQ" : "RQ");
    if (door.answerKey == 'A') {
      addIncomingAlias(door);
    } else if (door.answerKey == 'R') {
      if (removeIncomingAlias(door)) return;
    } else {
      return;
    }
  }
}
