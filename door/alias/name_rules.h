#pragma once
// The forms names take in Internet addresses: the caller's default address
// name and the rule it meets, a typed alias brought into shape, and the rule
// an alias must meet. Whatever reads or routes these names (the door's
// screens, the sysop's tools, the mail tables) asks here.

#include <string>
#include <string_view>

namespace velmo {

/// The caller's default address name: blanks and commas become ".", A-Z are
/// lowered, a PC letter with an accent becomes its plain letter, a-z 0-9
/// . - _ + and the apostrophe stay, every other character is dropped, and so
/// is a "-" or "+" it would start with. Pat Elmore gives pat.elmore.
std::string buildDefaultName(std::string_view callerName);

/// Why a default address name cannot stand as the name part of an address,
/// if it cannot.
enum class DefaultNameFault {
  None,             ///< a usable default name
  Empty,            ///< nothing
  BadCharacter,     ///< a character other than a-z, 0-9, ".", "-", "_", "+", "'"
  OptionStart,      ///< a "-" or "+" first: a mail program would read an option
  NoLetterOrDigit,  ///< neither a letter nor a digit: a name of nobody
};

/// Checks a lowered name against the rule for a default address name: what
/// buildDefaultName keeps, with a letter or a digit. It is wider than the
/// alias rule: the apostrophe is kept (O'Neil is o'neil), and periods may
/// stand first, last or several in a row ("Elmore, Pat" is elmore..pat). Every
/// name buildDefaultName makes from a caller's name either passes or has no
/// letter or digit. A name that breaks more than one part gets the first
/// fault in the list above.
DefaultNameFault defaultNameFault(std::string_view name);

/// True when a default name can stand as an address: defaultNameFault finds
/// nothing wrong with it.
bool usableDefaultName(std::string_view name);

/// A typed alias in stored form: cut before the first "@" after the first
/// character, blanks and commas turned into ".", A-Z lowered.
std::string normaliseAliasName(std::string_view typed);

/// Why a normalised alias cannot be an Internet name, if it cannot.
enum class NameFault {
  None,          ///< a usable name
  Empty,         ///< nothing left
  BadCharacter,  ///< a character other than a-z, 0-9, ".", "-", "_", "+"
  OptionStart,   ///< a "-" or "+" first: a mail program would read an option
  BadPeriods,    ///< a period first, last, or two in a row
};

/// Checks a normalised alias against the Internet-name rule. A name that
/// breaks more than one part gets the first fault in the list above.
NameFault aliasNameFault(std::string_view name);

}  // namespace velmo
