#include "door/mail/mail_lock.h"

#include "platform/lock_file.h"

namespace velmo {

bool takeMailLock(const MailMapSettings& settings, const std::string& file) {
  const platform::LockWait plainSleep = [](int ms) { platform::sleepMs(ms); };
  return platform::lockFile(file, settings.wait ? settings.wait : plainSleep, settings.times) !=
         platform::LockResult::Busy;
}

void dropMailLock(const std::string& file) { platform::unlockFile(file); }

}  // namespace velmo
