/*
 * Maps configuration words to rows of a constant table and judges whether a value suits the rule
 * its row carries. A row ties the spelling to an id, the part that reads it, a value rule and an
 * index that tells rows with a shared id apart. The configuration reader looks a word up with
 * findKeyword and applies the value itself when the row's reader is Kit. judgeValue works from the
 * rule alone and hands domains, prefixes and mailbox forms to their own character checks. The
 * functions keep no state, so they can be called in any order.
 */
#include "kit/config/keywords.h"

#include <array>

#include "platform/ascii.h"
#include "platform/numbers.h"

namespace kit {
namespace {

using Id = KeywordId;
using Rule = ValueRule;
// The reader tag decides who acts on a row: readConfigurationLine applies Kit rows itself, while
// Door and Mail rows take effect only through the handler it calls afterwards.
constexpr KeywordReader kKit = KeywordReader::Kit;
constexpr KeywordReader kDoor = KeywordReader::Door;
constexpr KeywordReader kMail = KeywordReader::Mail;

// A new keyword is one row here, and its handler in the part that reads it.
constexpr std::array<Keyword, 60> kKeywords{{
    // The kit's 47 keywords in their order.
    {"Node", Id::Node, kKit, Rule::KitNumber, 0},
    {"BBSDir", Id::BbsDir, kKit, Rule::Path, 0},
    {"DoorDir", Id::DoorDir, kKit, Rule::Path, 0},
    {"LogFileName", Id::LogFileName, kKit, Rule::Path, 0},
    {"DisableLogging", Id::DisableLogging, kKit, Rule::Flag, 0},
    {"SundayPagingHours", Id::PagingHours, kKit, Rule::TimeRange, 0},
    {"MondayPagingHours", Id::PagingHours, kKit, Rule::TimeRange, 1},
    {"TuesdayPagingHours", Id::PagingHours, kKit, Rule::TimeRange, 2},
    {"WednesdayPagingHours", Id::PagingHours, kKit, Rule::TimeRange, 3},
    {"ThursdayPagingHours", Id::PagingHours, kKit, Rule::TimeRange, 4},
    {"FridayPagingHours", Id::PagingHours, kKit, Rule::TimeRange, 5},
    {"SaturdayPagingHours", Id::PagingHours, kKit, Rule::TimeRange, 6},
    {"MaximumDoorTime", Id::MaximumDoorTime, kKit, Rule::KitNumber, 0},
    {"SysopName", Id::SysopName, kKit, Rule::Name, 0},
    {"SystemName", Id::SystemName, kKit, Rule::Name, 0},
    {"SwappingDisable", Id::SwappingDisable, kKit, Rule::Flag, 0},
    {"SwappingDir", Id::SwappingDir, kKit, Rule::Path, 0},
    {"SwappingNoEMS", Id::SwappingNoEms, kKit, Rule::Flag, 0},
    {"LockedBPS", Id::LockedBps, kKit, Rule::KitNumber32, 0},
    {"SerialPort", Id::SerialPort, kKit, Rule::KitByte, 0},
    {"CustomFileName", Id::CustomFileName, kKit, Rule::Path, 0},
    {"CustomFileLine", Id::CustomFileLine, kKit, Rule::Word, 0},
    {"InactivityTimeout", Id::InactivityTimeout, kKit, Rule::KitNumber, 0},
    {"PageDuration", Id::PageDuration, kKit, Rule::KitByte, 0},
    {"ChatUserColour", Id::Colour, kKit, Rule::Colour, 0},
    {"ChatSysopColour", Id::Colour, kKit, Rule::Colour, 1},
    {"FileListTitleColour", Id::Colour, kKit, Rule::Colour, 2},
    {"FileListNameColour", Id::Colour, kKit, Rule::Colour, 3},
    {"FileListSizeColour", Id::Colour, kKit, Rule::Colour, 4},
    {"FileListDescriptionColour", Id::Colour, kKit, Rule::Colour, 5},
    {"FileListOfflineColour", Id::Colour, kKit, Rule::Colour, 6},
    {"Personality", Id::Personality, kKit, Rule::Text, 0},
    {"NoFossil", Id::NoFossil, kKit, Rule::Flag, 0},
    {"PortAddress", Id::PortAddress, kKit, Rule::Hexadecimal, 0},
    {"PortIRQ", Id::PortIrq, kKit, Rule::KitByte, 0},
    {"ReceiveBuffer", Id::ReceiveBuffer, kKit, Rule::KitNumber, 0},
    {"TransmitBuffer", Id::TransmitBuffer, kKit, Rule::KitNumber, 0},
    {"PagePromptColour", Id::Colour, kKit, Rule::Colour, 7},
    {"LocalMode", Id::LocalMode, kKit, Rule::Flag, 0},
    {"PopupMenuTitleColour", Id::Colour, kKit, Rule::Colour, 8},
    {"PopupMenuBorderColour", Id::Colour, kKit, Rule::Colour, 9},
    {"PopupMenuTextColour", Id::Colour, kKit, Rule::Colour, 10},
    {"PopupMenuKeyColour", Id::Colour, kKit, Rule::Colour, 11},
    {"PopupMenuHighlightColour", Id::Colour, kKit, Rule::Colour, 12},
    {"PopupMenuHighKeyColour", Id::Colour, kKit, Rule::Colour, 13},
    {"NoFIFO", Id::NoFifo, kKit, Rule::Flag, 0},
    {"FIFOTriggerSize", Id::FifoTriggerSize, kKit, Rule::KitByte, 0},
    // The kit's two for Linux boards.
    {"Telnet", Id::Telnet, kKit, Rule::Flag, 0},
    {"Transport", Id::Transport, kKit, Rule::TransportChoice, 0},
    // The door's.
    {"MaxInAliases", Id::MaxInAliases, kDoor, Rule::Count, 0},
    {"Domain", Id::Domain, kDoor, Rule::Domain, 0},
    {"UUPath", Id::UuPath, kDoor, Rule::Path, 0},
    {"BeforeName", Id::BeforeName, kDoor, Rule::Prefix, 0},
    {"UseEnv", Id::UseEnv, kDoor, Rule::Flag, 0},
    {"BoardName", Id::BoardName, kDoor, Rule::Name, 0},
    // The mail tables'.
    {"PostfixMaps", Id::PostfixMaps, kMail, Rule::Path, 0},
    {"PostmapCommand", Id::PostmapCommand, kMail, Rule::Command, 0},
    {"PostfixTableType", Id::PostfixTableType, kMail, Rule::TableType, 0},
    {"MailboxPath", Id::MailboxPath, kMail, Rule::MailboxForm, 0},
    {"SynchronetDir", Id::SynchronetDir, kMail, Rule::Path, 0},
}};

// Plain ASCII ranges keep the answer independent of the locale, and a negative char simply fails,
// where the standard isdigit and isalpha would have undefined behaviour.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The characters of an alias name once A to Z are lowered.
bool allowedInName(char c) {
  return isLetter(c) || isDigit(c) || c == '.' || c == '-' || c == '_' || c == '+';
}

}  // namespace

// The span views the static table, so it stays valid for the whole run and nothing is copied.
std::span<const Keyword> keywords() { return kKeywords; }

// Linear search ignoring case, so the reader's upper-cased "BBSDIR" finds "BBSDir". Null means an
// unknown word; the reader still passes such a line to its handler.
const Keyword* findKeyword(std::string_view word) {
  for (const Keyword& k : kKeywords)
    if (platform::equalsIgnoringCase(k.name, word)) return &k;
  return nullptr;
}

// Gives the first row with the id. For a shared id that is the row with index 0: PagingHours
// yields SundayPagingHours, whatever day is meant.
const Keyword& keywordOf(KeywordId id) {
  for (const Keyword& k : kKeywords)
    if (k.id == id) return k;
  // Every id has its row; the registry's test walks them all.
  return kKeywords.front();
}

std::size_t longestValue(ValueRule rule) {
  switch (rule) {
    case Rule::Name: return kMaxNameLength;
    case Rule::Domain: return kMaxDomainLength;
    case Rule::Prefix: return kMaxPrefixLength;
    // Zero means that no length limit is given for the rule, not that the value must be empty.
    default: return 0;
  }
}

// Clamps to 0..kMaxCount: "-5" gives 0. The saturating read holds a huge number at the int bound,
// so it ends at kMaxCount instead of wrapping to a small count.
int countValue(std::string_view value) {
  const int n = platform::readLeadingIntSaturated(value, platform::NumberLead::WhiteSpace);
  return n < 0 ? 0 : n > kMaxCount ? kMaxCount : n;
}

ValueVerdict judgeValue(ValueRule rule, std::string_view value) {
  switch (rule) {
    case Rule::Name:
      // An overlong name is still usable shortened, as the reader does with SysopName, so the
      // verdict is Cut and not a refusal.
      return value.size() > kMaxNameLength ? ValueVerdict::Cut : ValueVerdict::Taken;
    case Rule::Count: {
      const int n = platform::readLeadingIntSaturated(value, platform::NumberLead::WhiteSpace);
      // Stricter than countValue: 0, a negative number or text without digits is OutOfRange here,
      // though countValue would turn each into 0.
      return n >= 1 && n <= kMaxCount ? ValueVerdict::Taken : ValueVerdict::OutOfRange;
    }
    // A cut domain or prefix would be a wrong address: refused instead.
    case Rule::Domain:
      if (value.size() > kMaxDomainLength) return ValueVerdict::TooLong;
      return usableDomain(value) ? ValueVerdict::Taken : ValueVerdict::NotUsable;
    case Rule::Prefix:
      if (value.size() > kMaxPrefixLength) return ValueVerdict::TooLong;
      return usablePrefix(value) ? ValueVerdict::Taken : ValueVerdict::NotUsable;
    case Rule::TableType:
      return platform::equalsIgnoringCase(value, "hash") || platform::equalsIgnoringCase(value, "lmdb")
                 ? ValueVerdict::Taken
                 : ValueVerdict::NotUsable;
    case Rule::MailboxForm: return usableMailboxForm(value) ? ValueVerdict::Taken : ValueVerdict::NotUsable;
    // Rules without a case of their own accept whatever is given, an empty value included.
    default: return ValueVerdict::Taken;
  }
}

bool usableDomain(std::string_view domain) {
  // The empty test must come first, since front() and back() need at least one character.
  if (domain.empty() || domain.front() == '.' || domain.back() == '.') return false;
  char previous = 0;
  for (char c : domain) {
    const bool ok = isLetter(c) || isDigit(c) || c == '-' || c == '.';
    // Comparing with the previous character catches an empty label: "a..b" fails at its second
    // period. A name without a period, such as "localhost", passes.
    if (!ok || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

bool usableMailboxForm(std::string_view form) {
  // One "%s" and no other "%", no blank or control character (the table's
  // value ends at a blank), and no way out of the mailbox base.
  const std::size_t at = form.find("%s");
  // Both sides of the first "%s" are searched. In "a%%s" the match is at 2 and the part before it,
  // "a%", still holds a "%", so the form is refused; "%s/Maildir/" passes.
  if (at == std::string_view::npos || form.find('%', at + 2) != std::string_view::npos ||
      form.substr(0, at).find('%') != std::string_view::npos)
    return false;
  // Without the unsigned cast, bytes from 0x80 up could be negative and count as control
  // characters, refusing UTF-8 paths.
  for (char c : form)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '#') return false;
  // front() is valid here because a form without "%s" has already been refused. Two periods are
  // refused anywhere, even inside a name such as "a..b/%s".
  if (form.front() == '/' || form.find("..") != std::string_view::npos) return false;
  return true;
}

bool usablePrefix(std::string_view prefix) {
  // The prefix and a name behind it form one address name: its first
  // character must not read as an option or start with a period, and no two
  // periods may meet (a name never starts with one, so a closing period is
  // fine).
  if (prefix.empty()) return true;
  const char first = prefix.front();
  // A plus is refused only in first place: "x+" passes, "+x" does not.
  if (first == '-' || first == '+' || first == '.') return false;
  char previous = 0;
  for (char c : prefix) {
    if (!allowedInName(c) || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

}  // namespace kit
