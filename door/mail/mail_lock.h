#pragma once
// The one place where the tables' rebuild takes and drops the door's lock
// files, so the lock protocol can be pointed elsewhere in a single edit.

#include <string>

#include "door/mail/mail_settings.h"

namespace velmo {

/// Takes `file`'s lock as every node does, with the settings' lock wait and
/// timings. False when a live node kept it busy through all the waits
/// (nothing may change).
bool takeMailLock(const MailMapSettings& settings, const std::string& file);

/// Drops the lock taken by takeMailLock.
void dropMailLock(const std::string& file);

}  // namespace velmo
