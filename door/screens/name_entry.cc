#include "door/screens/name_entry.h"

#include "door/alias/name_rules.h"
#include "door/core/door_state.h"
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
  const platform::LockResult lock = platform::lockFile(file, door.lockWait, door.lockTimes);
  if (lock == platform::LockResult::Busy) return false;
  const kit::FileShown shown = door.kit->sendFile(file);
  platform::unlockFile(file);
  return shown == kit::FileShown::Shown;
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

}  // namespace

char enterAliasName(DoorState& door, AliasScreen screen, std::string& name) {
  clearScreen(door);
  showExplanation(door, screen);
  door.kit->setColour(14);
  door.kit->print("\n\r\n\rAlias (up to 30 chrs) -> ");
  // A letter with an accent, typed in UTF-8 or in the PC set, comes from the
  // line as its plain letters: josé is the alias jose.
  name = normaliseAliasName(door.kit->inputLine(30, 32, 127));
  door.kit->setColour(12);
  door.kit->print("\n\r%s%s@%s is what you want? Y/N/Q ", door.config.beforeName, name, door.config.domain);
  door.answerKey = door.kit->getAnswer("YNQ");
  return door.answerKey;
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

}  // namespace velmo
