#pragma once
// Every keyword of the configuration file, listed once: its name, which part
// of the programs reads it (the kit, the door, the mail tables), the rule its
// value follows, and the checks of the rules under which a value is refused
// or changed. The kit's reader, the door's keyword handler, the mail tables,
// the setup utility and the sysop's check all look keywords up here; what
// each reader then does with a value stays with that reader.

#include <cstddef>
#include <span>
#include <string_view>

namespace kit {

/// What a keyword stands for. The seven paging-hours keywords share one id
/// (told apart by Keyword::index), and so do the fourteen colours.
enum class KeywordId : unsigned char {
  // The kit's.
  Node, BbsDir, DoorDir, LogFileName, DisableLogging, PagingHours, MaximumDoorTime,
  SysopName, SystemName, SwappingDisable, SwappingDir, SwappingNoEms, LockedBps,
  SerialPort, CustomFileName, CustomFileLine, InactivityTimeout, PageDuration, Colour,
  Personality, NoFossil, PortAddress, PortIrq, ReceiveBuffer, TransmitBuffer, LocalMode,
  NoFifo, FifoTriggerSize, Telnet, Transport,
  // The door's.
  MaxInAliases, Domain, UuPath, BeforeName, UseEnv, BoardName,
  // The mail tables'.
  PostfixMaps, PostmapCommand, PostfixTableType, MailboxPath, SynchronetDir,
};

/// Which part of the programs takes a keyword's value.
enum class KeywordReader : unsigned char { Kit, Door, Mail };

/// How a keyword's value is written and read.
enum class ValueRule : unsigned char {
  Flag,             ///< the line's presence turns the setting on; any value is ignored
  Text,             ///< text as written
  Name,             ///< text; the readers use at most kMaxNameLength characters
  Path,             ///< a file or directory (or a prefix of file names), as typed
  Word,             ///< the first word of the value
  KitNumber,        ///< kitNumber: the low 16 bits, signed
  KitByte,          ///< the kit's number form, the low 8 bits
  KitNumber32,      ///< the kit's number form, 32 bits
  Hexadecimal,      ///< a hexadecimal number
  Colour,           ///< colour words
  TimeRange,        ///< kitTimeRange: "HH:MM HH:MM"
  TransportChoice,  ///< stdio, socket or serial in any case; anything else lets the kit choose
  Count,            ///< the door's integer form; 1 to kMaxCount, held to 0..kMaxCount
  Domain,           ///< an address's part after "@": at most kMaxDomainLength, usableDomain
  Prefix,           ///< put before address names: at most kMaxPrefixLength, usablePrefix
  Command,          ///< a program and its first arguments, split at blanks, no shell
  TableType,        ///< a Postfix table type the door can keep: hash or lmdb, in any case
  MailboxForm,      ///< a mailbox path with one "%s" where the default name goes, no blanks
};

/// One row of the registry.
struct Keyword {
  std::string_view name;  ///< as the documentation writes it; matched in any letter case
  KeywordId id;
  KeywordReader reader;
  ValueRule rule;
  int index;  ///< the weekday (0 Sunday) of a paging-hours keyword, the slot of a colour
};

/// SysopName and SystemName are cut to this many characters.
constexpr std::size_t kMaxNameLength = 39;
/// The longest Domain and BeforeName the door accepts; start-up refuses a
/// configuration with a longer one.
constexpr std::size_t kMaxDomainLength = 80;
constexpr std::size_t kMaxPrefixLength = 50;
/// A Count value is taken as given from 1 to this.
constexpr int kMaxCount = 10;

/// Every keyword, in the registry's order: the kit's 47, the kit's two for
/// Linux, the door's six, the mail tables' and the mail servers' own.
std::span<const Keyword> keywords();

/// The row of `word` (any letter case), or null for a word no program knows.
const Keyword* findKeyword(std::string_view word);

/// The (first) row of `id`.
const Keyword& keywordOf(KeywordId id);

/// What the programs do with a value, by its keyword's rule.
enum class ValueVerdict : unsigned char {
  Taken,       ///< used as written
  Cut,         ///< longer than the rule's length: only its first characters are used
  OutOfRange,  ///< outside 1 to kMaxCount: countValue() is used instead
  TooLong,     ///< longer than the rule's length: the door refuses to start
  NotUsable,   ///< cannot be part of an address: the mail tables refuse it
};

/// Judges `value` by `rule`. Only Name, Count, Domain, Prefix, TableType and
/// MailboxForm have checks;
/// every other rule takes any value. A value that is both too long and not
/// usable is TooLong.
ValueVerdict judgeValue(ValueRule rule, std::string_view value);

/// The length the rule's check holds a value to (kMaxNameLength,
/// kMaxDomainLength, kMaxPrefixLength), or 0 for a rule without one.
std::size_t longestValue(ValueRule rule);

/// The number a Count value is taken as: its door integer held to 0 to
/// kMaxCount (more than ten acts as ten, less than none as none).
int countValue(std::string_view value);

/// True when `domain` can be the part of an address after "@" unquoted:
/// letters, digits, "-" and single periods inside, and not empty.
bool usableDomain(std::string_view domain);

/// True when `prefix` can stand in front of any name that meets the alias
/// name rule and the whole still meets it: once A to Z are lowered, only a-z,
/// 0-9, ".", "-", "_" and "+"; no "-" or "+" first; no period first; no two
/// periods in a row. An empty prefix is usable.
bool usablePrefix(std::string_view prefix);

/// True when a MailboxPath form can name a caller's mailbox: exactly one
/// "%s" (the default name goes there) and no other "%", no blank, control
/// character or "#", not absolute and no "..": the mailbox lies under the
/// mail system's mailbox base.
bool usableMailboxForm(std::string_view form);

}  // namespace kit
