#include "door/alias/name_rules.h"

#include "platform/ascii.h"

namespace {

using platform::lowerAscii;

bool allowedInName(char c) {
  return platform::isLowerAscii(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' ||
         c == '+';
}

}  // namespace

std::string buildDefaultName(std::string_view callerName) {
  std::string name;
  name.reserve(callerName.size());
  // A comma would split the line's fields in the alias files.
  for (char c : callerName) name.push_back(c == ' ' || c == ',' ? '.' : lowerAscii(c));
  return name;
}

std::string normaliseAliasName(std::string_view typed) {
  std::size_t at = typed.size() > 1 ? typed.find('@', 1) : std::string_view::npos;
  if (at != std::string_view::npos) typed = typed.substr(0, at);
  std::string name;
  name.reserve(typed.size());
  for (char c : typed) name.push_back(c == ' ' || c == ',' ? '.' : lowerAscii(c));
  return name;
}

NameFault aliasNameFault(std::string_view name) {
  if (name.empty()) return NameFault::Empty;
  for (char c : name)
    if (!allowedInName(c)) return NameFault::BadCharacter;
  if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos)
    return NameFault::BadPeriods;
  return NameFault::None;
}
