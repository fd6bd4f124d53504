#pragma once
// What the alias files route where, in no mail system's own form: every
// incoming alias address with the default address its mail goes to, every
// default address with the outgoing alias address its mail leaves under, and
// every alias line left out, with the reason. A mail system's writer (the
// Postfix tables: postfix_maps.h) turns the routes into its own tables.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/alias/alias_file.h"
#include "door/mail/mail_settings.h"

namespace velmo {

/// Which way a route sends mail.
enum class RouteKind {
  Incoming,  ///< from ALIAS.IN: mail to the alias address goes to the default address
  Outgoing,  ///< from ALIAS.OUT: mail from the default address leaves as the alias address
  Reply,     ///< from ALIAS.OUT: mail to the outgoing alias address (replies, bounces)
             ///< goes to the default address
  Mailbox,   ///< the default address has a mailbox: key and value are the default name
};

/// What a mail system looks a route up in: where mail to an address goes
/// (incoming aliases and replies to outgoing ones, one key each), what a
/// sender's address becomes, and which default addresses have a mailbox.
enum class RouteTable { Delivery, Sending, Mailbox };

/// The table a route of `kind` belongs to.
constexpr RouteTable tableOf(RouteKind kind) {
  return kind == RouteKind::Outgoing ? RouteTable::Sending
         : kind == RouteKind::Mailbox ? RouteTable::Mailbox
                                      : RouteTable::Delivery;
}

/// One route, by the name parts of its two addresses (lowered, as in the
/// alias line): the address of a name is MailRoutes::address(name), the
/// form the door shows; a writer puts it into its mail system's form. The
/// views point into the MailRoutes that holds them.
struct MailRoute {
  RouteKind kind = RouteKind::Incoming;
  std::string_view key;    ///< the name looked up: incoming the alias, outgoing the default name
  std::string_view value;  ///< the name it leads to: incoming the default name, outgoing the alias
  std::string_view file;   ///< the alias file's path
  long line = 0;           ///< its line number, from 1
};

/// Why an alias line is left out of the routes.
enum class MapFault {
  None,         ///< not left out
  NoComma,      ///< the line has no comma
  BadAlias,     ///< the alias field is not a name the door accepts (aliasNameFault)
  BadUser,      ///< the user field is not a usable default name (defaultNameFault)
  DoubleKey,    ///< an earlier line already maps the same address
  TakenName,    ///< the alias is the user field of another line (another caller)
  ReplyTaken,   ///< an outgoing alias that another caller's incoming or outgoing alias
                ///< already routes: replies to it are not routed (the line still sends)
};

/// One alias line left out of the routes.
struct MapFinding {
  std::string file;   ///< the alias file's path
  long line = 0;      ///< its line number, from 1
  MapFault fault = MapFault::NoComma;
  std::string text;   ///< the line as read (without its line break)
  /// "FILE line N: WHY: TEXT", for the log and the sysop's check.
  std::string describe() const;
};

/// Every route of both alias files: the incoming ones in ALIAS.IN's order,
/// the outgoing ones in ALIAS.OUT's, the replies in ALIAS.OUT's, then the
/// mailboxes in the order their names first appear; and the lines left out.
/// The names of a million lines are held in one block of text rather than a
/// string each.
class MailRoutes {
 public:
  class Iterator;

  /// The address of a route's name: BeforeName, the name, "@" and Domain,
  /// run together as configured, never quoted.
  std::string address(std::string_view name) const;
  /// What address() puts before a name, and after its "@".
  const std::string& beforeName() const { return beforeName_; }
  const std::string& domain() const { return domain_; }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  /// The `i`th route, i < size().
  MailRoute operator[](std::size_t i) const;
  Iterator begin() const;
  Iterator end() const;
  /// How many routes of `kind` there are.
  long count(RouteKind kind) const;

  /// The lines left out, ALIAS.IN's first, each file's in file order.
  const std::vector<MapFinding>& findings() const { return findings_; }
  /// Hands the findings over; the routes stay.
  std::vector<MapFinding> takeFindings() { return std::move(findings_); }

 private:
  class Builder;  // findMailRoutes fills the routes through it
  friend bool findMailRoutes(const MailMapSettings&, MailRoutes&, std::string*);
  struct Entry {
    std::size_t at;                     // the first name's offset in text_; the second follows it
    std::uint32_t keySize, valueSize;   // the two names' sizes (an alias line holds at most 64 KiB)
    long line;
    RouteKind kind;  // a reply shares its outgoing route's text, the names the other way round
    AliasKind from = AliasKind::In;  // the file of the line (a mailbox's: where its name was first met)
  };

  std::string text_;
  std::vector<Entry> entries_;
  long counts_[4] = {0, 0, 0, 0};  // routes of each kind
  std::string aliasIn_, aliasOut_, beforeName_, domain_;
  std::vector<MapFinding> findings_;
};

/// Walks the routes in order.
class MailRoutes::Iterator {
 public:
  Iterator(const MailRoutes& routes, std::size_t i) : routes_(&routes), i_(i) {}
  MailRoute operator*() const { return (*routes_)[i_]; }
  Iterator& operator++() {
    ++i_;
    return *this;
  }
  bool operator==(const Iterator& other) const { return i_ == other.i_; }

 private:
  const MailRoutes* routes_;
  std::size_t i_;
};

/// Reads both alias files under their locks (ALIAS.IN first; none with
/// `withoutLocks`) and finds their routes, writing nothing: every valid line
/// in file order, names lowered, the first valid line for an address
/// winning, no alias that is another line's user field (another caller's
/// default name). An alias field must pass aliasNameFault and a user field
/// defaultNameFault, so every address the door builds or accepts is routed.
/// False, with `err` and no routes, when an alias file cannot be read or the
/// domain or BeforeName cannot be part of an address.
bool findMailRoutes(const MailMapSettings& settings, MailRoutes& routes, std::string* err);

/// What a key of one table routes to now.
struct RouteState {
  RouteTable table = RouteTable::Delivery;
  std::string key;    ///< the name looked up, lowered
  std::string value;  ///< the name it leads to; empty: the key routes nowhere now
  bool operator==(const RouteState&) const = default;
};

/// The keys a change of the alias files may have moved, each with what it
/// routes to now, exactly as findMailRoutes would find it.
struct RouteDelta {
  /// The change cannot be followed key by key (too many lines, or lines
  /// whose fate hangs on names the change did not touch): every route must
  /// be found again.
  bool whole = false;
  /// Sorted by table, then key; each key once.
  std::vector<RouteState> states;
};

/// Reads both alias files under their locks, as findMailRoutes does, but
/// looks only at the lines that hold a name of `changes` (an alias or a user
/// field, any letter case) and finds what every key those lines can route
/// leads to now. One pass over each file; nothing is held but those lines.
/// Running it after several changes, in any order, gives each key its
/// present state. False, with `err`, as findMailRoutes.
bool findRouteDelta(const MailMapSettings& settings, const LineChanges& changes, RouteDelta& delta,
                    std::string* err);

}  // namespace velmo
