#pragma once
// The board's own mail server routes by ctrl/alias.cfg under the board's
// directory: a line "KEY<TAB>TARGET" sends mail for KEY (compared without
// letter case, the first match in file order winning, a leading "*" a
// suffix wildcard) to TARGET, here always a user number. The same table
// decides which sender addresses a logged-in user may use on the submission
// port. This writer keeps one block of that file, between two marker lines,
// in step with the routes (mail_routes.h): one line for every incoming alias
// and one for every outgoing alias, each to its caller's user number. Every
// line outside the block is the sysop's and is kept byte for byte.
//
// The server reads the file afresh for every address, in pieces of 127
// bytes, without waiting for a writer: the file is only ever replaced whole
// by a rename (never rewritten in place, never locked with fcntl), and every
// line written, with its line end, stays under 128 bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "door/mail/mail_routes.h"
#include "door/mail/mail_settings.h"
#include "door/mail/synchronet_users.h"

namespace velmo {

/// The block's first and last lines (each followed by the file's line end).
constexpr std::string_view kSynchronetBlockBegin =
    "; velmora aliases: begin (written by velmoset --postfix and the door; edit the alias "
    "files, not this block)";
constexpr std::string_view kSynchronetBlockEnd = "; velmora aliases: end";

/// Every line written is shorter than this, its line end included: the
/// server reads a longer line's tail as a line of its own.
constexpr std::size_t kSynchronetLineLimit = 128;

/// The rebuild's lock guards this name in the board's ctrl/ directory
/// ("ALIASCFG", so the lock file is "ALIASCFX", as for every lock of the
/// door).
constexpr const char* kSynchronetAliasesGuard = "ALIASCFG";

/// The path of ctrl/alias.cfg under the board's directory.
std::string synchronetAliasPath(const MailMapSettings& settings);

/// Why a route is left out of the block.
enum class SynchronetFault {
  NoUser,        ///< no user's real name gives the caller's default name
  SeveralUsers,  ///< more than one user's real name gives it
  BadKey,        ///< the key holds * ; @ ! # " or a blank, or starts with neither letter nor digit
  LongLine,      ///< the line would be kSynchronetLineLimit bytes or more
  UserName,      ///< the key spells another user's handle or real name
  SysopKey,      ///< one of the sysop's lines has the key
  DoubleKey,     ///< an earlier line of the block has the key
};

/// One route left out of the block.
struct SynchronetFinding {
  RouteKind kind = RouteKind::Incoming;
  std::string file;  ///< the alias file's path
  long line = 0;     ///< its line number, from 1
  SynchronetFault fault = SynchronetFault::NoUser;
  std::string key;   ///< the key it would have had
  /// "FILE line N: WHY: KEY", for the log and the sysop's check.
  std::string describe() const;
};

/// What a rebuild did.
struct SynchronetReport {
  long lines = 0;                          ///< lines in the block
  bool replaced = false;                   ///< alias.cfg was replaced (false: it was already current)
  std::vector<SynchronetFinding> findings; ///< routes left out of the block
};

/// Brings the block of alias.cfg in step with the routes of the alias files
/// (findMailRoutes) under the lock of kSynchronetAliasesGuard in ctrl/:
/// once the lock is held, reads the alias files, the users and alias.cfg
/// afresh, and when the block differs, writes the whole file to a work file
/// in ctrl/ and renames it into place. A file without a block gets one at
/// its end; a missing file is made. Findings go to the log and into
/// `report`. False, with `err` and the file untouched, when no board
/// directory is set, the lock stays busy, the alias files, the users or
/// alias.cfg cannot be read, a block has no end, or the file cannot be
/// written.
bool rebuildSynchronetAliases(const MailMapSettings& settings, SynchronetReport* report,
                              std::string* err);

/// What a name would run into as a key of alias.cfg.
enum class NameCollision {
  None,        ///< free
  Handle,      ///< a user's handle, as the server compares names
  RealName,    ///< a user's real name, dotted or not
  SysopKey,    ///< a key of the sysop's own lines
  Operator,    ///< the board's operator name (the server gives it user 1)
  NotAKey,     ///< no key of alias.cfg can hold it (synchronet_aliases' key rule)
  Unreadable,  ///< the board's files cannot be read: nothing is certain
};

/// The words of a collision for the log and the caller's note, such as "a
/// user of the board has this name" ("free" for None).
const char* collisionText(NameCollision collision);

/// Whether an alias name, BeforeName put before it, collides as a key of
/// alias.cfg at the domain, read from the board (users and alias.cfg, no
/// lock: the file is only ever replaced whole): a user's handle or real
/// name or the operator name when their letters and digits are equal, a
/// sysop's key when it equals the local part or the whole address (letter
/// case ignored), or, a wildcard, ends either; NotAKey when no key of the
/// block could hold it. Unreadable, with `err`, when no board directory is set or its files
/// cannot be read.
NameCollision synchronetNameCollides(const MailMapSettings& settings, std::string_view name,
                                     std::string* err);

/// What the sysop's check finds in alias.cfg.
enum class SynchronetProblemKind {
  NoBlock,         ///< routes to write, but no block
  UnendedBlock,    ///< a begin marker without an end marker
  OutOfStep,       ///< a block line missing or too many
  LeftOut,         ///< a route left out of the block (SynchronetFinding)
  SysopTakesAlias, ///< a sysop's line has a caller's alias key and another target
  NoSuchUser,      ///< a line's target names no user
  LongLine,        ///< a line of kSynchronetLineLimit bytes or more
};

/// One finding of the check.
struct SynchronetProblem {
  SynchronetProblemKind kind = SynchronetProblemKind::NoBlock;
  long line = 0;     ///< alias.cfg's line number, from 1 (0: none)
  std::string text;  ///< a sentence for the sysop
};

/// Checks alias.cfg against the alias files and the users, writing nothing:
/// the block out of step with the routes, the sysop's lines with a key of a
/// caller's alias (above the block the server gives them the caller's mail,
/// below it they are shadowed), targets that name no user, and lines of
/// kSynchronetLineLimit bytes or more. A missing alias.cfg is read as empty.
/// False, with `err`, when the routes or the users cannot be read.
bool synchronetAliasProblems(const MailMapSettings& settings,
                             std::vector<SynchronetProblem>& problems, std::string* err);

}  // namespace velmo
