#include "door/mail/mail_lock.h"

#include "door/core/lock.h"
#include "kit/door_kit.h"

void takeMailLock(const std::string& file) {
  // The door rebuilds while a caller is on line, velmoset without the kit.
  if (kit::started())
    lockFile(file);
  else
    lockFileNoKit(file);
}

void dropMailLock(const std::string& file) { unlockFile(file); }
