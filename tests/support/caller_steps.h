#pragma once
// The scripted caller's common walks through the door's menus: each types
// its keys one answer at a time and waits for the door to answer, so a
// test reads as what the caller does.

#include <string>

#include "tests/support/caller.h"

namespace support {

/// The question before an incoming alias is deleted.
inline const std::string kRemoveQuestion = "Are you sure you want to delete ";

/// Types `keys`, then waits until `text` has been shown once more than
/// before (a text the screen already shows counts only when it comes again).
bool typeUntil(Caller& c, const std::string& keys, const std::string& text, int timeoutMs = 20000);

/// On the main screen: opens the incoming alias menu.
bool openIncoming(Caller& c);

/// On the incoming alias menu: adds `name`, answering yes, and waits for the
/// door's answer `told` (the caller is left on that answer).
bool addIncoming(Caller& c, const std::string& name, const std::string& told);

/// On the incoming alias menu: deletes alias number `number` as the list
/// shows it, answering yes, and waits for the main screen.
bool removeIncoming(Caller& c, int number);

/// Whether the caller already has an outgoing alias (the door then asks
/// first whether to change it).
enum class OutgoingNow { None, Set };

/// On the main screen: sets the outgoing alias to `name`, answering yes, and
/// waits for the door's answer `told` (the caller is left on that answer).
bool setOutgoing(Caller& c, const std::string& name, const std::string& told, OutgoingNow now);

}  // namespace support
