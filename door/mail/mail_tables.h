#pragma once
// Every mail system's tables the door keeps, behind one call each: the
// Postfix tables (postfix_maps.h) when PostfixMaps is set, and the board's
// own mail server's alias table (synchronet_aliases.h) when SynchronetDir
// is. The door's changes, the sysop's commands and velmoset --postfix come
// through here; another mail system is one more writer called from here.

#include <string>

#include "door/alias/alias_file.h"
#include "door/mail/mail_settings.h"
#include "door/mail/postfix_maps.h"
#include "door/mail/synchronet_aliases.h"

namespace velmo {

/// True when the settings keep any mail table.
bool mailTablesKept(const MailMapSettings& settings);

/// What keeping the tables did.
struct MailTablesReport {
  bool postfix = false, synchronet = false;  ///< which tables were kept
  MailMapReport postfixReport;
  SynchronetReport synchronetReport;
  /// One line for the log and the sysop: "mail tables rebuilt: ...",
  /// "mail tables brought in step: ...", and the alias table's block.
  std::string describe() const;
};

/// Brings every kept table in step with a change of the alias files (the
/// lines it put in and took out): the Postfix tables key by key
/// (updateMailMaps), the board's alias table's block whole. Every table is
/// tried even when one fails. False, with `err` naming each failure.
bool updateMailTables(const MailMapSettings& settings, const LineChanges& changes, MailTablesReport* report,
                      std::string* err);

/// Rebuilds every kept table whole (velmoset --postfix). False, with `err`,
/// as updateMailTables.
bool rebuildMailTables(const MailMapSettings& settings, MailTablesReport* report, std::string* err);

}  // namespace velmo
