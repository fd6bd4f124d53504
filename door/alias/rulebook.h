#pragma once
// Every rule a name must pass before anybody may hold it, in one place. The
// door's screens, the sysop's check and commands, and the mail tables all ask
// here; none of them keeps a rule of its own.
//
// A name is judged on what the alias files held when they were read under
// both of their locks (see alias_ops.h), so no other node can change them
// between the judgement and the change it allows.

#include <string>
#include <string_view>

#include "door/alias/alias_kind.h"
#include "door/alias/name_rules.h"

namespace velmo {

/// Why a name may not be held, if it may not. The first reason that applies,
/// in this order.
enum class Refusal {
  None,          ///< the name may be held
  NameRule,      ///< it breaks the Internet-name rule (aliasNameFault says which part)
  RoleName,      ///< it is one of roleNames(): the board's operators get that mail
  Retired,       ///< it stands in TRASH.CAN
  DefaultName,   ///< it is the sysop's or another caller's default address name
  OtherAddress,  ///< it is another caller's alias in the other alias file
  Used,          ///< it is an alias in the file it would go into (the caller's own too)
  Full,          ///< the caller already holds the most incoming aliases allowed
};

/// What one alias file, read under its lock, says about one name and one
/// caller. Names compare without regard to letter case; a line too long
/// (platform::kMaxLineBytes) says nothing.
struct NameUse {
  bool callerAlias = false;  ///< the alias field of one of the caller's lines is the name
  /// The alias field of a line that is not the caller's is the name (an
  /// ALIAS.IN line without a comma counts: the gateway may read it as an alias).
  bool otherAlias = false;
  bool otherUser = false;    ///< the user field of a line that is not the caller's is the name
  int callerLines = 0;       ///< how many lines are the caller's
};

/// What a reading of an alias file looks for: a name, and whose lines are
/// the caller's (either may be empty).
struct NameQuery {
  std::string_view name;
  std::string_view caller;
  /// The caller's own alias being the name decides the judgement (in the
  /// file the name would go into), so a reading may stop there; in the other
  /// file it does not.
  bool ownAliasDecides = false;
};

/// A name somebody wants to hold, and who wants it.
struct Claim {
  AliasKind kind = AliasKind::In;  ///< the file the name would go into
  std::string_view name;           ///< in stored form (normaliseAliasName)
  std::string_view caller;         ///< the caller's default address name
  std::string_view sysop;          ///< the sysop's default address name (may be empty)
  /// Refused as Full when the file already holds this many lines of the
  /// caller's or more; negative: no limit (ALIAS.OUT, whose line is replaced).
  int limit = -1;
};

/// The rules a name meets or breaks on its own, with TRASH.CAN's word on it:
/// NameRule, RoleName, Retired or None.
Refusal nameRefusal(std::string_view name, bool retired);

/// The whole judgement of a claim: nameRefusal, then the sysop's default
/// name, then what the file the name would go into (`target`) and the other
/// alias file (`other`) say. A caller's own lines in the other file are
/// theirs: an incoming alias may also be their outgoing one and back.
Refusal judgeClaim(const Claim& claim, const NameUse& target, const NameUse& other, bool retired);

/// The part of judgeClaim after nameRefusal: what the sysop's default name
/// and the files' facts say of the claim, whatever the name says on its own
/// (DefaultName, OtherAddress, Used, Full or None). For a reader that
/// reports a name's own faults apart from who else holds it (the sysop's
/// check).
Refusal holderRefusal(const Claim& claim, const NameUse& target, const NameUse& other);

/// What one line of an alias file of `kind` says about the query's name and
/// caller: the facts a reading of the whole file gathers in NameUse, for this
/// line alone (callerLines 1 when it is the caller's). For a reader that holds
/// the lines and wants to know which line refuses a name; a line too long is
/// no line to ask about.
NameUse lineUse(std::string_view line, AliasKind kind, const NameQuery& query);

/// The sysop's form of a name given on a command line: the form a caller's
/// typing of it would take (normaliseAliasName: cut before an "@", blanks
/// and commas to ".", lowered), so that --retire retires what a caller would
/// type and --remove removes what a caller holds.
std::string sysopNameForm(std::string_view typed);

/// One line of English for the sysop, saying why a name is refused
/// ("is a role name", "breaks the name rule: ..."), for the log, the check
/// and the command line. Empty for None.
std::string refusalText(Refusal refusal, std::string_view name);

}  // namespace velmo
