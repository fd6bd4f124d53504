#include "door/app/main_screen.h"

#include <algorithm>

#include "door/screens/screens.h"
#include "door/core/door_state.h"
#include "door/screens/screen.h"
#include "kit/door_kit.h"

namespace velmo {

namespace {

// Attributes of the main screen, all on black.
constexpr int kBrightMagenta = 0x0D;
constexpr int kBrightYellow = 0x0E;
constexpr int kBrightCyan = 0x0B;

void drawAddresses(const DoorState& door) {
  door.kit->print("`bright white`                  %s       ", door.kit->settings().programName);
  door.kit->setColour(kBrightMagenta);
  door.kit->print("\n\r\n\rYour default Internet address, assigned by the software, is:\n\r");
  door.kit->print("`bright cyan`%s%s@%s", door.config.beforeName, door.defaultName, door.config.domain);
  door.kit->setColour(kBrightYellow);
  door.kit->print("\n\r\n\rMessages coming to the following alias(es) will also come to you:\n\r");
  door.kit->setColour(kBrightCyan);
  const int shown = std::min(door.incomingCount, kAliasSlots);
  if (shown > 0) {
    for (int slot = 0; slot < shown; ++slot)
      door.kit->print("%s%s@%s\n\r", door.config.beforeName, door.incomingAlias[slot], door.config.domain);
  } else {
    door.kit->print("`bright red`None defined\n\r");
  }
  door.kit->print("`bright green`\n\rMessages going out from you will be alias addresses as from:\n\r");
  if (door.outgoingDefined)
    door.kit->print("`bright cyan`%s%s@%s", door.config.beforeName, door.outgoingAlias, door.config.domain);
  else
    door.kit->print("`bright red`None defined");
  // Ten aliases fill the rows down to the menu; fewer leave a blank line.
  door.kit->print(door.incomingCount == kAliasSlots ? "\n\r" : "\n\r\n\r");
}

void drawMenu(const DoorState& door) {
  door.kit->setCursor(21, 1);
  door.kit->print("`bright yellow`                 A)  `bright blue`");
  door.kit->print("Set up / Change incoming mail alias(es)");
  door.kit->print("\n\r`bright yellow`                 B)  `bright blue`");
  door.kit->print("Set up / Change outgoing mail alias");
  door.kit->print("\n\r`bright yellow`                 Q)  `bright blue`");
  // The board as the sysop names it (BoardName), PCBoard unless named.
  door.kit->print("Quit the program and return to %s", door.config.boardName);
}

}  // namespace

void showMainScreen(DoorState& door) {
  // A loop, never a call from inside an alias screen: going back and forth
  // any number of times costs no more than doing it once.
  for (;;) {
    clearScreen(door);
    drawAddresses(door);
    drawMenu(door);
    door.answerKey = door.kit->getAnswer("ABQ");
    if (door.answerKey == 'A')
      incomingMenu(door);
    else if (door.answerKey == 'B')
      changeOutgoingAlias(door);
    else
      break;
    // A file error has been told: the program ends the door.
    if (door.endStatus) return;
  }
  door.kit->print("\n\r\n\rExiting program and returning you to the BBS\n\r\n\r");
}

}  // namespace velmo
