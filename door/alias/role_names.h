#pragma once
// The mailbox names a mail domain keeps for its own roles: mail sent to them
// reaches whoever runs the system, so no caller may hold one, with or without
// a TRASH.CAN.

#include <span>
#include <string_view>

namespace velmo {

/// The role names in lower case: the mailboxes every Internet domain is
/// expected to answer (postmaster, abuse, hostmaster, webmaster, the service
/// names, ...) and the system accounts a mail system delivers to its operator
/// (root, mailer-daemon, nobody, ...), and the board's own sysop.
std::span<const std::string_view> roleNames();

/// True when `name` is one of roleNames() without regard to letter case.
bool isRoleName(std::string_view name);

}  // namespace velmo
