/*
 * Walks the door's menus by sending an answer and waiting for the next text to appear anew. The
 * steps are chained with &&, so after a missing answer no further keys are sent.
 */
#include "tests/support/caller_steps.h"

#include "tests/support/screen_texts.h"

namespace support {

bool typeUntil(Caller& c, const std::string& keys, const std::string& text, int timeoutMs) {
  // Counted before sending, or a quick answer would already be in the number. With 2 showings so
  // far, the wait is for the third.
  const int before = c.count(text);
  c.send(keys);
  return c.waitForCount(text, before + 1, timeoutMs);
}

bool openIncoming(Caller& c) { return typeUntil(c, "a", kMenu); }

bool addIncoming(Caller& c, const std::string& name, const std::string& told) {
  return typeUntil(c, "a", kPrompt) && typeUntil(c, name + "\r", kConfirm) && typeUntil(c, "y", told);
}

bool removeIncoming(Caller& c, int number) {
  return typeUntil(c, "r", "? -> ") && typeUntil(c, std::to_string(number), kRemoveQuestion) &&
         typeUntil(c, "y", kMain);
}

bool setOutgoing(Caller& c, const std::string& name, const std::string& told, OutgoingNow now) {
  // With Set, the change question must be answered first to reach the same prompt.
  const bool asked = now == OutgoingNow::None
                         ? typeUntil(c, "b", kPrompt)
                         : typeUntil(c, "b", kChange) && typeUntil(c, "y", kPrompt);
  return asked && typeUntil(c, name + "\r", kConfirm) && typeUntil(c, "y", told);
}

}  // namespace support
