#pragma once
// What the mail tables are made from and where they go: the alias files, the
// form of an address, and the Postfix tables' directory and compiler.

#include <functional>
#include <string>
#include <string_view>

#include "platform/lock_file.h"

namespace velmo {

/// The kind of Postfix table the door keeps: Berkeley DB's hash (every
/// Postfix has it) or LMDB (the postfix-lmdb package).
enum class PostfixTableType { Hash, Lmdb };

/// Where the alias files and tables are and how addresses are written. The
/// routes (mail_routes.h) read the alias files, `beforeName`, `domain`,
/// `withoutLocks` and `log`; the Postfix tables (postfix_maps.h) the rest.
struct MailMapSettings {
  std::string aliasIn;     ///< path of ALIAS.IN
  std::string aliasOut;    ///< path of ALIAS.OUT
  std::string beforeName;  ///< put before every name, as the door shows addresses
  std::string domain;      ///< the part after "@"
  std::string mapsDir;     ///< the tables' directory, ending in "/"; empty: no tables
  /// The board's own directory holding ctrl/ and data/, ending in "/", whose
  /// mail server routes by ctrl/alias.cfg (synchronet_aliases.h); empty: none.
  std::string synchronetDir;
  /// How this node waits for the alias files' and the tables' locks (the
  /// door's session keeps its caller served; empty: a plain sleep), and
  /// the lock's timings.
  platform::LockWait wait;
  platform::LockTimes times;
  /// The compiler of a table and its first arguments, split at blanks; the
  /// table ("hash:" + path) is appended as the last argument. A program
  /// named without a "/" is looked for in PATH and then where Debian puts
  /// it (run_command.h's findProgram).
  std::string postmapCommand = "postmap";
  PostfixTableType tableType = PostfixTableType::Hash;
  /// The mailbox of a default name, with "%s" where the name goes (as
  /// `pat.elmore/`: a Maildir under Postfix's virtual_mailbox_base). Set,
  /// the door also keeps the `mailboxes` table of every caller whose mail
  /// the alias files route; empty: the sysop keeps the mailbox table.
  std::string mailboxForm;
  /// A mail keyword whose value its rule refuses, told by every rebuild and
  /// update of the tables (which then write nothing); empty when none.
  std::string refused;
  /// Receives every line the compiler writes, and one line per finding.
  std::function<void(std::string_view)> log;
  /// Read the alias files without their locks (the sysop's check, which
  /// writes nothing, lock files included). Every change replaces a file
  /// whole, so each reading is still of one whole file.
  bool withoutLocks = false;
};

}  // namespace velmo
