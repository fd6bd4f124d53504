#include "door/mail/mail_lock.h"

#include "door/core/lock.h"

// The door's lock wait serves the caller while the door runs; velmoset keeps
// the plain sleep.
void takeMailLock(const std::string& file) { lockFile(file); }

void dropMailLock(const std::string& file) { unlockFile(file); }
