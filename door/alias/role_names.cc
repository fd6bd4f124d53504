#include "door/alias/role_names.h"

#include <array>

#include "platform/ascii.h"

namespace velmo {

namespace {

using namespace std::string_view_literals;

// The mailboxes of a domain's services and its operators, then the system
// accounts that a mail system forwards to whoever runs the machine. A caller
// holding one would receive the board's bounce reports, abuse complaints or
// the mail meant for its operator.
constexpr std::array kRoleNames{
    "postmaster"sv, "abuse"sv,  "hostmaster"sv, "webmaster"sv,     "mailer-daemon"sv,
    "noc"sv,        "security"sv, "info"sv,     "marketing"sv,     "sales"sv,
    "support"sv,    "usenet"sv, "news"sv,       "uucp"sv,          "www"sv,
    "ftp"sv,        "root"sv,   "admin"sv,      "administrator"sv, "nobody"sv,
    "daemon"sv,     "operator"sv, "mail"sv,     "listmaster"sv,    "sysop"sv,
};

}  // namespace

std::span<const std::string_view> roleNames() { return kRoleNames; }

bool isRoleName(std::string_view name) {
  for (std::string_view role : kRoleNames)
    if (platform::equalsIgnoringCase(name, role)) return true;
  return false;
}

}  // namespace velmo
