#pragma once
// The PC character set shown on a UTF-8 terminal (the local console).

#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace kit {

/// `bytes` in CP437 as UTF-8 (below 0x80 the byte itself, so control codes
/// and escape sequences pass unchanged).
std::string cp437ToUtf8(std::string_view bytes);

/// UTF-8 typed at the local console turned back into CP437 bytes, whatever
/// way the bytes are split across reads. A character CP437 does not have, or
/// an invalid sequence, gives one "?" (never a NUL or another control byte,
/// which the key decoder would act on).
class Utf8ToCp437 {
 public:
  void input(std::string_view bytes, std::string& out);

 private:
  platform::Utf8Decoder decoder_;
};

}  // namespace kit
