#pragma once
// The mail system's lookup tables made from the alias files, in two steps:
// the routes (mail_routes.h) say what routes where and which lines are left
// out, in no mail system's form; the Postfix tables (postfix_maps.h) are
// written and compiled from them. Here: the settings both read, filled from
// the door's configuration.

#include <string>

#include "door/core/door_config.h"
#include "door/mail/mail_routes.h"
#include "door/mail/mail_settings.h"
#include "door/mail/postfix_maps.h"

namespace velmo {

/// Fills the alias file paths from the door's UUPath (a plain prefix).
void setMailMapAliasPaths(MailMapSettings& settings, const std::string& uuPath);

/// Takes what the tables need from the door's configuration: its BeforeName
/// and Domain, and the alias files at `aliasIn` and `aliasOut` (as the door
/// reaches them).
void setMailMapBoard(MailMapSettings& settings, const DoorConfig& config, const std::string& aliasIn,
                     const std::string& aliasOut);

/// Stores a keyword line's value when the keyword is one of the mail
/// tables' (the registry's Mail rows: PostfixMaps, PostmapCommand,
/// PostfixTableType, MailboxPath, SynchronetDir; letter case ignored). A
/// directory is taken as typed with "/" appended when missing; a value its
/// rule refuses is kept in `refused`. True when the keyword was one of
/// these; any other keyword changes nothing.
bool mailMapKeyword(MailMapSettings& settings, const std::string& keyword,
                    const std::string& value);

/// True when the domain and BeforeName can be part of an address: the domain
/// of letters, digits, "-" and single periods inside, BeforeName such that it
/// and any alias make a usable name. False, with `err` naming the setting.
bool mailAddressPartsUsable(const MailMapSettings& settings, std::string* err);

}  // namespace velmo
