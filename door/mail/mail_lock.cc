#include "door/mail/mail_lock.h"

#include <utility>

#include "platform/lock_file.h"
#include "platform/sleep.h"

namespace velmo {

MailLock::MailLock(const MailMapSettings& settings, std::string file) : file_(std::move(file)) {
  const platform::LockWait plainSleep = [](int ms) { platform::sleepMs(ms); };
  held_ = platform::lockFile(file_, settings.wait ? settings.wait : plainSleep, settings.times) !=
          platform::LockResult::Busy;
}

MailLock::~MailLock() {
  if (held_) platform::unlockFile(file_);
}

}  // namespace velmo
