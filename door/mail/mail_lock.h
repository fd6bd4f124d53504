#pragma once
// The one place where the mail tables take and drop the door's lock files,
// so the lock protocol can be pointed elsewhere in a single edit.

#include <string>
#include <string_view>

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
  /// held(), and when false, `err` set to the standard words of a busy
  /// lock: "<file>: another node is <doing> right now" (`doing` such as
  /// "writing the tables").
  bool held(std::string_view doing, std::string* err) const;

 private:
  std::string file_;
  bool held_ = false;
};

}  // namespace velmo
