#include "door/mail/mail_lock.h"

#include "door/core/lock.h"

namespace velmo {

// The door's lock wait serves the caller while the door runs; velmoset keeps
// the plain sleep.
bool takeMailLock(const std::string& file) { return lockFile(file) != LockResult::Busy; }

void dropMailLock(const std::string& file) { unlockFile(file); }

}  // namespace velmo
