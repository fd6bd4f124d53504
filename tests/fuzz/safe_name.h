#pragma once
// The safe-name promise the fuzz targets hold the door to: whatever a caller's
// name holds, the default address name built from it can stand in a mail
// address, a mail program's command line and a log line.

#include <string>
#include <string_view>

#include "door/alias/name_rules.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

/// Fails the run unless buildDefaultName(callerName) holds only a-z 0-9
/// . - _ + ' and does not begin with "-" or "+".
inline void checkSafeDefaultName(std::string_view callerName) {
  const std::string name = velmo::buildDefaultName(callerName);
  FUZZ_CHECK(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-_+'") == std::string::npos,
             std::string(callerName));
  FUZZ_CHECK(name.empty() || (name.front() != '-' && name.front() != '+'), std::string(callerName));
}

}  // namespace fuzz
