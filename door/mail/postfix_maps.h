#pragma once
// The Postfix tables written from the routes (mail_routes.h): `virtual` sends
// mail for an incoming alias, and for the outgoing alias (replies, bounces),
// to the caller's default address; `sender_canonical` sends a caller's mail
// out under the outgoing alias; `mailboxes` (with MailboxPath) gives every
// caller the routes lead to a mailbox. A rebuild makes them from one reading
// of ALIAS.IN and ALIAS.OUT taken under both files' locks and compiles each
// whole with Postfix's `postmap`; an update after a change rewrites only the
// keys the change moved, in the text and in the compiled table (`postmap
// -i`, `postmap -d`), and leaves both as a rebuild would. Each text is
// sorted by the name looked up, so that a key's place is found by a search
// and everything around it is copied unread.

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

/// The tables' text as they are written.
struct MailMapTables {
  std::string virtualText;    ///< "ALIAS-ADDRESS DEFAULT-ADDRESS" lines
  std::string canonicalText;  ///< "DEFAULT-ADDRESS ALIAS-ADDRESS" lines
  std::string mailboxText;    ///< "DEFAULT-ADDRESS MAILBOX" lines; empty without MailboxPath
  std::vector<MapFinding> findings;
  long virtualLines = 0, canonicalLines = 0, mailboxLines = 0;
};

/// What a rebuild or an update did.
struct MailMapReport {
  std::vector<MapFinding> findings;  ///< a rebuild's
  long virtualLines = 0, canonicalLines = 0, mailboxLines = 0;  ///< a rebuild's
  bool rebuilt = false;  ///< an update that had to rebuild the tables whole
  long keysChanged = 0;  ///< an update's keys written or removed, over all tables
};

/// The tables' text of `routes` with the door's `settings` (the mailbox
/// form): `virtual` of the incoming routes and the replies,
/// `sender_canonical` of the outgoing ones, `mailboxes` of the mailboxes
/// (when MailboxPath is set), one "KEY VALUE" line each, sorted by the name
/// looked up, every address in postfixAddress form.
MailMapTables postfixTables(const MailRoutes& routes, const MailMapSettings& settings);

/// Finds the routes (findMailRoutes) and makes the tables' text, without
/// writing anything. False, with `err`, when the routes cannot be found.
bool buildMailMapTables(const MailMapSettings& settings, MailMapTables& tables, std::string* err);

/// The path of the `virtual` table's text ("virtual" in the maps directory).
std::string virtualMapPath(const MailMapSettings& settings);
/// The path of the `sender_canonical` table's text.
std::string canonicalMapPath(const MailMapSettings& settings);
/// The path of the `mailboxes` table's text.
std::string mailboxMapPath(const MailMapSettings& settings);
/// The table as Postfix names it: "hash:PATH" or "lmdb:PATH".
std::string postfixTableName(const MailMapSettings& settings, const std::string& path);
/// The compiled table's file: PATH.db or PATH.lmdb.
std::string compiledMapPath(const MailMapSettings& settings, const std::string& path);
/// The tables the settings keep, text paths: virtual, sender_canonical and,
/// with MailboxPath, mailboxes.
std::vector<std::string> keptMapPaths(const MailMapSettings& settings);

/// Rebuilds both tables under the maps directory's own lock: finds the
/// routes, replaces each text file in one rename, compiles each with
/// `postmap hash:FILE`, makes both files mode 0644 and gives each new .db a
/// modification time at least one whole second after the old one's, so the
/// mail system notices even two changes within a second. Findings go to the
/// log and into `report`. Takes away the mark of a rebuild due
/// (kMailMapsDue). False, with `err`, when the routes cannot be found, a
/// table cannot be written or the compiler fails; an old table then stays in
/// use, and a rebuild that was due stays due.
bool rebuildMailMaps(const MailMapSettings& settings, MailMapReport* report, std::string* err);

/// Brings the tables in step with a change of the alias files (the lines it
/// put in and took out), under the maps directory's lock: finds what the
/// keys those lines touch route to now (findRouteDelta), rewrites their lines
/// in each text, adds and removes them in the compiled tables in place
/// (`postmap -i -r`, `postmap -d -`: Postfix's readers keep reading meanwhile,
/// postmap locking the table while it writes), and moves each changed
/// table's time on as a rebuild does. When the change cannot be followed key
/// by key, a table is missing, or an earlier update failed (its compiled
/// table is then marked older than its text, or kMailMapsDue is there), it
/// rebuilds instead. A failed update leaves every compiled table marked so,
/// or, when it could not take the lock (or set the marks), kMailMapsDue, for
/// the next update or `velmoset --postfix` to repair. False, with `err`,
/// when it failed.
bool updateMailMaps(const MailMapSettings& settings, const LineChanges& changes, MailMapReport* report,
                    std::string* err);

/// One problem of the tables a sysop must hear of, with its remedy.
struct MailMapProblem {
  std::string what;    ///< "virtual.db is missing", "postmap cannot run: ..."
  std::string remedy;  ///< what to do about it
};

/// What stands in the way of keeping the tables, without writing anything:
/// a refused mail keyword, a compiler that cannot be found or run (it is
/// run: a query of each table's first key, which must answer with its
/// value), a maps directory or table this user cannot replace, and tables
/// missing or older than the alias files. Empty when all is well or no maps
/// directory is set.
std::vector<MailMapProblem> mailMapsProblems(const MailMapSettings& settings);

/// True when kMailMapsDue is there, a table (its text or its compiled file)
/// is missing or older than either alias file, or a compiled file is older
/// than its text; `why`
/// names the first such file. False when the tables are current or no maps
/// directory is set.
bool mailMapsOutOfDate(const MailMapSettings& settings, std::string* why);

/// The maps directory's lock guards this name in it ("MAILMAPS", so the lock
/// file is "MAILMAPX", as for every lock of the door).
constexpr const char* kMailMapsGuard = "MAILMAPS";

/// The file in the maps directory that says the next update must rebuild:
/// left by an update that could not take the tables' lock (a stale mark set
/// without it may be wiped by the holder) or could not mark the tables
/// stale, taken away by the next update or rebuild under the lock before
/// it reads the alias files.
constexpr const char* kMailMapsDue = "MAILMAPS.DUE";

}  // namespace velmo
