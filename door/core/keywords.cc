#include "door/core/keywords.h"

#include <cstdlib>

#include "door/core/door_state.h"
#include "kit/config/config_reader.h"

namespace {

bool sameWord(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

std::string environmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

void handleConfigKeyword(DoorState& door, const std::string& keyword, const std::string& value,
                         kit::Config& config) {
  if (sameWord(keyword, "MAXINALIASES")) {
    // Ten slots exist: more than ten acts as ten, less than none as none.
    int n = kit::doorInteger(value);
    door.maxInAliases = n < 0 ? 0 : n > kAliasSlots ? kAliasSlots : n;
  } else if (sameWord(keyword, "DOMAIN")) {
    door.domain = value;
  } else if (sameWord(keyword, "UUPATH")) {
    door.uuPath = value;
  } else if (sameWord(keyword, "BEFORENAME")) {
    door.beforeName = value;
  } else if (sameWord(keyword, "USEENV")) {
    // Each node's environment names its drop-file location; an unset
    // variable counts as empty.
    config.bbsDir = environmentValue("PCBDRIVE") + environmentValue("PCBDIR");
  }
}

kit::KeywordHandler keywordHandlerFor(DoorState& door) {
  return [&door](const std::string& keyword, const std::string& value, kit::Config& config) {
    handleConfigKeyword(door, keyword, value, config);
  };
}
