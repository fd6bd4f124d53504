#include "door/alias/rulebook.h"

#include "door/alias/alias_file.h"
#include "door/alias/role_names.h"
#include "platform/ascii.h"

namespace velmo {

Refusal nameRefusal(std::string_view name, bool retired) {
  if (aliasNameFault(name) != NameFault::None) return Refusal::NameRule;
  // The role names are retired on every board, whatever TRASH.CAN holds.
  if (isRoleName(name)) return Refusal::RoleName;
  if (retired) return Refusal::Retired;
  return Refusal::None;
}

Refusal judgeClaim(const Claim& claim, const NameUse& target, const NameUse& other, bool retired) {
  if (Refusal r = nameRefusal(claim.name, retired); r != Refusal::None) return r;
  return holderRefusal(claim, target, other);
}

Refusal holderRefusal(const Claim& claim, const NameUse& target, const NameUse& other) {
  // An alias sends the caller's mail or catches mail for them: it must not be
  // the sysop's default address name, nor another caller's (in either file),
  // nor another caller's alias in the other file (Pat sending as the address
  // whose mail goes to Bob, or catching the replies to Ann).
  const bool callerIsSysop = platform::equalsIgnoringCase(claim.caller, claim.sysop);
  if (!claim.sysop.empty() && !callerIsSysop && platform::equalsIgnoringCase(claim.name, claim.sysop))
    return Refusal::DefaultName;
  if (target.otherUser || other.otherUser) return Refusal::DefaultName;
  if (other.otherAlias) return Refusal::OtherAddress;
  // In its own file every line counts, the caller's included: a caller who
  // types the alias they already have is told it is in use.
  if (target.callerAlias || target.otherAlias) return Refusal::Used;
  if (claim.limit >= 0 && target.callerLines >= claim.limit) return Refusal::Full;
  return Refusal::None;
}

NameUse lineUse(std::string_view line, AliasKind kind, const NameQuery& query) {
  NameUse use;
  std::string_view alias, user;
  const bool split = splitAliasLine(line, kind, alias, user);
  // A line without a comma belongs to nobody, so it is never the caller's;
  // in ALIAS.IN it is still an alias (the gateway may read it as one).
  const bool callers = split && !query.caller.empty() && platform::equalsIgnoringCase(user, query.caller);
  if (callers) use.callerLines = 1;
  if (query.name.empty()) return use;
  if (platform::equalsIgnoringCase(split ? alias : aliasField(line, kind), query.name))
    (callers ? use.callerAlias : use.otherAlias) = true;
  if (split && !callers && platform::equalsIgnoringCase(user, query.name)) use.otherUser = true;
  return use;
}

std::string sysopNameForm(std::string_view typed) { return normaliseAliasName(typed); }

std::string refusalText(Refusal refusal, std::string_view name) {
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a chain
  // of operator+ with a literal first.
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '"';
  quoted.append(name);
  quoted += '"';
  switch (refusal) {
    case Refusal::None:
      return {};
    case Refusal::NameRule:
      switch (aliasNameFault(name)) {
        case NameFault::Empty:
          return "the name is empty";
        case NameFault::BadCharacter:
          return quoted + " breaks the name rule: only a-z, 0-9 and . - _ + may stand in an alias";
        case NameFault::OptionStart:
          return quoted + " breaks the name rule: it begins with - or +";
        case NameFault::BadPeriods:
          return quoted + " breaks the name rule: a period first, last or two in a row";
        case NameFault::None:
          break;
      }
      return quoted + " breaks the name rule";
    case Refusal::RoleName:
      return quoted + " is a role name: the board's operators should get its mail";
    case Refusal::Retired:
      return quoted + " is retired in TRASH.CAN";
    case Refusal::DefaultName:
      return quoted + " is another caller's (or the sysop's) default address name";
    case Refusal::OtherAddress:
      return quoted + " is another caller's alias in the other alias file";
    case Refusal::Used:
      return quoted + " is already held";
    case Refusal::Full:
      return "the caller already holds the most incoming aliases allowed";
  }
  return {};
}

}  // namespace velmo
