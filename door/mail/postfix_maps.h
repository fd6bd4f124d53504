#pragma once
// The Postfix tables written from the routes (mail_routes.h): `virtual` sends
// mail for an incoming alias to the caller's default address;
// `sender_canonical` sends a caller's mail out under the outgoing alias. Both
// come from one reading of ALIAS.IN and ALIAS.OUT taken under both files'
// locks, and are compiled with Postfix's `postmap`.

#include <string>
#include <string_view>
#include <vector>

#include "door/mail/mail_routes.h"
#include "door/mail/mail_settings.h"

namespace velmo {

/// An address as a Postfix table holds it: its name part in double quotes
/// when it is no dot-atom (a period first, last or two in a row, as in
/// "elmore..pat"@bbs.example), a `"` or `\` inside the quotes after a `\`;
/// any other address as it is. Postfix looks such a name up in its quoted
/// form, so the unquoted form would match nothing.
std::string postfixAddress(std::string_view address);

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

/// The tables' text of `routes`: `virtual` of the incoming routes,
/// `sender_canonical` of the outgoing ones, one "KEY VALUE" line each in the
/// routes' order, every address in postfixAddress form.
MailMapTables postfixTables(const MailRoutes& routes);

/// Finds the routes (findMailRoutes) and makes the tables' text, without
/// writing anything. False, with `err`, when the routes cannot be found.
bool buildMailMapTables(const MailMapSettings& settings, MailMapTables& tables, std::string* err);

/// The path of the `virtual` table's text ("virtual" in the maps directory).
std::string virtualMapPath(const MailMapSettings& settings);
/// The path of the `sender_canonical` table's text.
std::string canonicalMapPath(const MailMapSettings& settings);

/// Rebuilds both tables under the maps directory's own lock: finds the
/// routes, replaces each text file in one rename, compiles each with
/// `postmap hash:FILE`, makes both files mode 0644 and gives each new .db a
/// modification time at least one whole second after the old one's, so the
/// mail system notices even two changes within a second. Findings go to the
/// log and into `report`. False, with `err`, when the routes cannot be found,
/// a table cannot be written or the compiler fails; an old table then stays
/// in use.
bool rebuildMailMaps(const MailMapSettings& settings, MailMapReport* report, std::string* err);

/// True when a table (its text or its .db) is missing or older than either
/// alias file, or a .db is older than its text; `why` names the first such
/// file. False when the tables are current or no maps directory is set.
bool mailMapsOutOfDate(const MailMapSettings& settings, std::string* why);

/// The maps directory's lock guards this name in it ("MAILMAPS", so the lock
/// file is "MAILMAPX", as for every lock of the door).
constexpr const char* kMailMapsGuard = "MAILMAPS";

}  // namespace velmo
