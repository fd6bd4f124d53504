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
#include "platform/file_status.h"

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

/// The kind of name of the board's a name was taken for.
enum class NameField {
  None,      ///< no name of the board's
  Handle,    ///< a user's handle
  RealName,  ///< a user's real name
  Operator,  ///< the board's operator name
};

/// What a name is taken for among the board's names.
struct NameMatch {
  NameField field = NameField::None;
  UserLookup lookup = UserLookup::None;
  long number = 0;  ///< the (first) user's number, unless None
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
  /// Which of the board's names the server would take `name` for (equal
  /// when their letters and digits are, letter case ignored: Jo Ann Smith,
  /// jo.ann.smith and JO_ANN-SMITH are one name): first the handles (the first
  /// match wins), then the real names, as the server looks, and last the
  /// board's operator name, which the server gives user 1.
  NameMatch matchName(std::string_view name) const;
  /// matchName's lookup; `number` is set unless None (with Several, to the
  /// first of the users).
  UserLookup numberOfName(std::string_view name, long* number) const;

  /// The board's operator name (ctrl/main.ini's `operator`): the server
  /// delivers mail to it to user 1, whoever holds that name. Empty: none.
  const std::string& operatorName() const { return operator_; }
  void setOperatorName(std::string name) { operator_ = std::move(name); }

 private:
  std::vector<SynchronetUser> users_;
  std::string operator_;
};

/// True for a to z, A to Z and 0 to 9: the letters and digits of a name as
/// the server compares names and as it reads a key's first byte.
inline bool isAsciiAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/// Reads the whole file at `path` of the board's (at most `limit` bytes).
/// NotFound, with `text` empty and `err` untouched, when nothing is there;
/// Error, with `err` naming the path, when it is there but cannot be read
/// (not a regular file, no permission, a read error).
platform::Status readSynchronetFile(const std::string& path, std::string& text, std::string* err,
                                    std::size_t limit = static_cast<std::size_t>(-1));

/// Reads the board's live users: a number whose name.dat record holds a
/// handle, with the real name of its user.tab line (empty when user.tab has
/// no line for it). Of user.tab only the first three fields of each line are
/// read; the operator name comes from ctrl/main.ini. False, with `err`,
/// when no board directory is set, name.dat cannot be read, or user.tab or
/// main.ini is there but cannot be read; a missing user.tab leaves every
/// real name empty, a missing main.ini no operator.
bool readSynchronetUsers(const MailMapSettings& settings, SynchronetUsers& users, std::string* err);

}  // namespace velmo
