#pragma once
// The door's side of the lock files (platform/lock_file.h): the one wait the
// door's locks use. Before the caller's session runs it is a plain sleep; the
// start-up hands over the session's one-second wait, which keeps the caller
// served while a lock is waited for.

#include <string>

#include "platform/lock_file.h"

using platform::lockName;
using platform::lockStillHeld;
using platform::unlockFile;

/// Sets the wait that lockFile() uses; an empty function puts the plain
/// one-second sleep back.
void setLockWait(platform::WaitOneSecond wait);

/// platform::lockFile with the door's current wait.
void lockFile(const std::string& fileName);
