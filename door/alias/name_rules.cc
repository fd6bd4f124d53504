#include "door/alias/name_rules.h"

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace velmo {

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
  for (char ch : callerName) {
    const auto c = static_cast<unsigned char>(ch);
    // A comma would split the line's fields in the alias files.
    if (ch == ' ' || ch == ',') {
      name.push_back('.');
    } else if (c >= 0x80) {
      name += platform::cp437PlainLetters(c);
    } else if (allowedInName(lowerAscii(ch)) || ch == '\'') {
      // Anything else could make the address route elsewhere ("@", "!", "%"),
      // break a mail header or a log line (controls, quotes, brackets).
      name.push_back(lowerAscii(ch));
    }
  }
  // A name that starts like an option must never reach a mail program's
  // command line.
  name.erase(0, name.find_first_not_of("-+"));
  return name;
}

bool usableDefaultName(std::string_view name) {
  for (char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return false;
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
  // An address the mail gateway hands to a mail program on its command line
  // must not be taken for an option ("-f" sets the sender).
  if (name.front() == '-' || name.front() == '+') return NameFault::OptionStart;
  if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos)
    return NameFault::BadPeriods;
  return NameFault::None;
}

}  // namespace velmo
