#pragma once
// The mail system's lookup tables made from the alias files. `virtual` sends
// mail for an incoming alias to the caller's default address; `sender_canonical`
// sends a caller's mail out under the outgoing alias. Both are written from
// one reading of ALIAS.IN and ALIAS.OUT taken under both files' locks, then
// compiled with the mail system's `postmap`.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/core/door_config.h"

namespace velmo {

/// Where the alias files and tables are and how addresses are written.
struct MailMapSettings {
  std::string aliasIn;     ///< path of ALIAS.IN
  std::string aliasOut;    ///< path of ALIAS.OUT
  std::string beforeName;  ///< put before every name, as the door shows addresses
  std::string domain;      ///< the part after "@"
  std::string mapsDir;     ///< the tables' directory, ending in "/"; empty: no tables
  /// The compiler of a table and its first arguments, split at blanks; the
  /// table ("hash:" + path) is appended as the last argument.
  std::string postmapCommand = "postmap";
  /// Receives every line the compiler writes, and one line per finding.
  std::function<void(std::string_view)> log;
  /// Read the alias files without their locks (the sysop's check, which
  /// writes nothing, lock files included). Every change replaces a file
  /// whole, so each reading is still of one whole file.
  bool withoutLocks = false;
};

/// Fills the alias file paths from the door's UUPath (a plain prefix).
void setMailMapAliasPaths(MailMapSettings& settings, const std::string& uuPath);

/// Takes what the tables need from the door's configuration: its BeforeName
/// and Domain, and the alias files at `aliasIn` and `aliasOut` (as the door
/// reaches them).
void setMailMapBoard(MailMapSettings& settings, const DoorConfig& config, const std::string& aliasIn,
                     const std::string& aliasOut);

/// Stores a keyword line's value when the keyword is one of the tables'
/// (POSTFIXMAPS DIR, POSTMAPCOMMAND COMMAND, letter case ignored). A
/// directory is taken as typed with "/" appended when missing. True when the
/// keyword was one of these; any other keyword changes nothing.
bool mailMapKeyword(MailMapSettings& settings, const std::string& keyword,
                    const std::string& value);

/// Why an alias line is left out of the tables.
enum class MapFault {
  NoComma,      ///< the line has no comma
  BadAlias,     ///< the alias field is not a name the door accepts
  BadUser,      ///< the user field is not a usable address name
  DoubleKey,    ///< an earlier line already maps the same address
  TakenName,    ///< the alias is the user field of another line (another caller)
};

/// One alias line left out of the tables.
struct MapFinding {
  std::string file;   ///< the alias file's path
  long line = 0;      ///< its line number, from 1
  MapFault fault = MapFault::NoComma;
  std::string text;   ///< the line as read (without its line break)
  /// "FILE line N: WHY: TEXT", for the log and the sysop's check.
  std::string describe() const;
};

/// The two tables' text as they are written.
struct MailMapTables {
  std::string virtualText;    ///< "ALIAS-ADDRESS DEFAULT-ADDRESS" lines
  std::string canonicalText;  ///< "DEFAULT-ADDRESS ALIAS-ADDRESS" lines
  std::vector<MapFinding> findings;
  long virtualLines = 0, canonicalLines = 0;
};

/// What a rebuild did.
struct MailMapReport {
  std::vector<MapFinding> findings;
  long virtualLines = 0, canonicalLines = 0;
};

/// Reads both alias files under their locks (ALIAS.IN first) and makes the
/// tables' text, without writing anything: every valid line in file order,
/// names lowered, the first valid line for an address winning, no alias that
/// is another line's user field (another caller's default name). False, with
/// `err`, when an alias file cannot be read or the domain or BeforeName
/// cannot be part of an address.
bool buildMailMapTables(const MailMapSettings& settings, MailMapTables& tables, std::string* err);

/// The path of the `virtual` table's text ("virtual" in the maps directory).
std::string virtualMapPath(const MailMapSettings& settings);
/// The path of the `sender_canonical` table's text.
std::string canonicalMapPath(const MailMapSettings& settings);

/// Rebuilds both tables under the maps directory's own lock: builds their
/// text, replaces each text file in one rename, compiles each with
/// `postmap hash:FILE`, makes both files mode 0644 and gives each new .db a
/// modification time at least one whole second after the old one's, so the
/// mail system notices even two changes within a second. Findings go to the
/// log and into `report`. False, with `err`, when the text cannot be built or
/// written or the compiler fails; an old table then stays in use.
bool rebuildMailMaps(const MailMapSettings& settings, MailMapReport* report, std::string* err);

/// True when a table (its text or its .db) is missing or older than either
/// alias file, or a .db is older than its text; `why` names the first such
/// file. False when the tables are current or no maps directory is set.
bool mailMapsOutOfDate(const MailMapSettings& settings, std::string* why);

/// The maps directory's lock guards this name in it ("MAILMAPS", so the lock
/// file is "MAILMAPX", as for every lock of the door).
constexpr const char* kMailMapsGuard = "MAILMAPS";

}  // namespace velmo
