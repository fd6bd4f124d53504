#include "door/alias/name_rules.h"

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace velmo {

namespace {

using platform::lowerAscii;

bool isLetterOrDigit(char c) { return platform::isLowerAscii(c) || (c >= '0' && c <= '9'); }

bool allowedInName(char c) { return isLetterOrDigit(c) || c == '.' || c == '-' || c == '_' || c == '+'; }

// The apostrophe is an ordinary character of an address's name part (O'Neil
// is o'neil, and the mail system routes it unquoted); an alias may not hold
// one only because callers type aliases and the name rule keeps them plain.
bool allowedInDefaultName(char c) { return allowedInName(c) || c == '\''; }

bool optionStart(std::string_view name) { return name.front() == '-' || name.front() == '+'; }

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
    } else if (allowedInDefaultName(lowerAscii(ch))) {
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

DefaultNameFault defaultNameFault(std::string_view name) {
  if (name.empty()) return DefaultNameFault::Empty;
  bool letterOrDigit = false;
  for (char c : name) {
    if (!allowedInDefaultName(c)) return DefaultNameFault::BadCharacter;
    letterOrDigit = letterOrDigit || isLetterOrDigit(c);
  }
  if (optionStart(name)) return DefaultNameFault::OptionStart;
  // Periods are not judged: the name comes from the caller's name, blanks
  // and commas included, and a mail system writes a name with a period first,
  // last or doubled in its quoted form ("elmore..pat"@domain), which routes.
  if (!letterOrDigit) return DefaultNameFault::NoLetterOrDigit;
  return DefaultNameFault::None;
}

bool usableDefaultName(std::string_view name) { return defaultNameFault(name) == DefaultNameFault::None; }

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
  if (optionStart(name)) return NameFault::OptionStart;
  if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos)
    return NameFault::BadPeriods;
  return NameFault::None;
}

}  // namespace velmo
