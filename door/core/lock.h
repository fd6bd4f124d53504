#pragma once
// The door's side of the lock files (platform/lock_file.h): the one wait the
// door's locks use. Before the caller's session runs it is a plain sleep; the
// start-up hands over the session's wait, which keeps the caller served while
// a lock is waited for.

#include <string>

#include "platform/lock_file.h"

namespace velmo {

using platform::LockResult;
using platform::lockName;
using platform::lockStillHeld;
using platform::unlockFile;

/// Sets the wait that lockFile() uses (milliseconds of a real second; a
/// program with a shorter test second scales them itself); an empty function
/// puts the plain monotonic sleep back.
void setLockWait(platform::LockWait wait);

/// platform::lockFile with the door's current wait. Busy means a live node
/// kept the file through all the waits: the caller changes nothing and says
/// the files are busy. Unavailable keeps the door's rule for a directory
/// where no lock can be made: it goes on without the lock.
LockResult lockFile(const std::string& fileName);

}  // namespace velmo
