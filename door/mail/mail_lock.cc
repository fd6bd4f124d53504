/*
 * Ties a lock file to an object's lifetime: the constructor waits for it, the destructor drops it.
 */
#include "door/mail/mail_lock.h"

#include <utility>

#include "platform/lock_file.h"
#include "platform/sleep.h"

namespace velmo {

MailLock::MailLock(const MailMapSettings& settings, std::string file) : file_(std::move(file)) {
  const platform::LockWait plainSleep = [](int ms) { platform::sleepMs(ms); };
  // Anything but Busy counts as held, so Unavailable lets the work go on unlocked.
  held_ = platform::lockFile(file_, settings.wait ? settings.wait : plainSleep, settings.times) !=
          platform::LockResult::Busy;
}

bool MailLock::held(std::string_view doing, std::string* err) const {
  if (!held_ && err) *err = file_ + ": another node is " + std::string(doing) + " right now";
  return held_;
}

MailLock::~MailLock() {
  // After Busy the lock is another node's and must stay.
  if (held_) platform::unlockFile(file_);
}

}  // namespace velmo
