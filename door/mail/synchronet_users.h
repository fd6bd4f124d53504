#pragma once
// The users of a board whose own mail server delivers by ctrl/alias.cfg:
// each user's number, handle and real name, read from the board's user
// files, and how a name the door would put into alias.cfg compares with
// them. The server takes mail for a key of alias.cfg before it looks at its
// users, so a key that spells a user's handle or real name takes that user's
// mail.
//
// The user files, as the board writes them:
//   data/user/name.dat  one record per user number (user 1 first): the handle
//                       in 25 bytes, padded with ETX (0x03), then CR LF; an
//                       empty handle (all ETX) is a deleted user.
//   data/user/user.tab  one 1000-byte line per user number, fields split by
//                       TAB: the number, the handle, the real name, then the
//                       rest of the record (passwords among them), which is
//                       never read here.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "door/mail/mail_settings.h"

namespace velmo {

/// One live user of the board.
struct SynchronetUser {
  long number = 0;       ///< the user number, from 1
  std::string handle;    ///< as name.dat holds it
  std::string realName;  ///< as user.tab holds it; may be empty
};

/// How the users of a board are told apart by name.
enum class UserLookup {
  Found,    ///< exactly one user
  None,     ///< no user
  Several,  ///< more than one user: the name says nothing certain
};

/// The board's live users, by number.
class SynchronetUsers {
 public:
  const std::vector<SynchronetUser>& all() const { return users_; }
  /// Adds a user (the reader's, and a test's board).
  void add(SynchronetUser user) { users_.push_back(std::move(user)); }

  /// The user whose real name gives `defaultName` as the door builds a
  /// caller's default name from it (buildDefaultName: Pat Elmore is
  /// pat.elmore); `number` is set when Found.
  UserLookup numberOfDefaultName(std::string_view defaultName, long* number) const;
  /// True when `number` is a live user.
  bool has(long number) const;
  /// The user whose handle or real name the server would take `name` for
  /// (synchronetMatchForm of both equal), first by handle, then by real
  /// name, as the server looks, and last the board's operator name, which
  /// the server gives user 1; `number` is set when Found.
  UserLookup numberOfName(std::string_view name, long* number) const;

  /// The board's operator name (ctrl/main.ini's `operator`): the server
  /// delivers mail to it to user 1, whoever holds that name. Empty: none.
  const std::string& operatorName() const { return operator_; }
  void setOperatorName(std::string name) { operator_ = std::move(name); }

 private:
  std::vector<SynchronetUser> users_;
  std::string operator_;
};

/// A name as the server compares user names: its letters and digits only,
/// lowered (Jo Ann Smith, jo.ann.smith and JO_ANN-SMITH are all joannsmith).
std::string synchronetMatchForm(std::string_view name);

/// The user files' paths under the board's directory.
std::string synchronetNameDatPath(const MailMapSettings& settings);
std::string synchronetUserTabPath(const MailMapSettings& settings);
std::string synchronetMainIniPath(const MailMapSettings& settings);

/// Reads the board's live users: a number whose name.dat record holds a
/// handle, with the real name of its user.tab line (empty when user.tab has
/// no line for it). Of user.tab only the first three fields of each line are
/// read; the operator name comes from ctrl/main.ini. False, with `err`,
/// when no board directory is set or name.dat cannot be read; a missing
/// user.tab leaves every real name empty, a missing main.ini no operator.
bool readSynchronetUsers(const MailMapSettings& settings, SynchronetUsers& users, std::string* err);

}  // namespace velmo
