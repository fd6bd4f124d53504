#pragma once
// The one place where the mail tables take and drop the door's lock files,
// so the lock protocol can be pointed elsewhere in a single edit.

#include <string>

#include "door/mail/mail_settings.h"

namespace velmo {

/// `file`'s lock, taken as every node takes it (with the settings' lock wait
/// and timings) and held while this lives.
class MailLock {
 public:
  MailLock(const MailMapSettings& settings, std::string file);
  ~MailLock();
  MailLock(const MailLock&) = delete;
  MailLock& operator=(const MailLock&) = delete;

  /// False when a live node kept the lock busy through all the waits
  /// (nothing may change).
  bool held() const { return held_; }

 private:
  std::string file_;
  bool held_ = false;
};

}  // namespace velmo
