#include "door/mail/mail_routes.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "door/alias/alias_file.h"
#include "door/alias/name_rules.h"
#include "door/mail/mail_lock.h"
#include "door/mail/mail_maps.h"
#include "platform/ascii.h"
#include "platform/dos_text.h"

namespace velmo {

namespace {

void setErr(std::string* err, const std::string& text) {
  if (err) *err = text;
}

// The keys already seen, kept as numbers that `keyOf` turns back into the
// key (an offset in a text, an index of a route) beside each key's hash: a
// million keys cost 32 bytes each here rather than a string of their own,
// and a probe reads a key only when its whole hash matches, so the keys'
// text is hardly touched (most keys are new). Open addressing, at most half
// full.
template <typename KeyOf>
class KeyIndex {
 public:
  explicit KeyIndex(KeyOf keyOf) : keyOf_(std::move(keyOf)) {}

  /// True when `key` is new; keyOf(id) must then give `key` from here on.
  bool insert(std::string_view key, std::size_t id) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const std::size_t hash = std::hash<std::string_view>()(key);
    Slot& slot = slots_[find(key, hash)];
    if (slot.id != 0) return false;
    slot = {hash, id + 1};
    ++count_;
    return true;
  }

  bool contains(std::string_view key) const { return find(key) != kAbsent; }

  /// The number `key` was inserted with, or kAbsent.
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
  std::size_t find(std::string_view key) const {
    if (slots_.empty()) return kAbsent;
    const std::size_t id = slots_[find(key, std::hash<std::string_view>()(key))].id;
    return id == 0 ? kAbsent : id - 1;
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::size_t id = 0;  // the key's number + 1; 0: an empty slot
  };

  // The slot holding `key`, or the empty slot where it would go.
  std::size_t find(std::string_view key, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].id != 0 && (slots_[i].hash != hash || keyOf_(slots_[i].id - 1) != key))
      i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot());
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id == 0) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].id != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  KeyOf keyOf_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// Every user field of both alias files, lowered: an alias equal to another
// caller's default name would take that caller's mail (or let mail pass as
// the caller's), so the door refuses such a name, and the routes leave out a
// hand-edited line that holds one.
class UserNames {
 public:
  void add(std::string_view user) {
    std::string name = platform::lowered(user);
    if (name.empty() || name.find(' ') != std::string::npos) return;  // never an alias
    if (index_.insert(name, names_.size())) {
      names_ += name;
      names_ += ' ';
    }
  }
  bool contains(std::string_view name) const { return index_.contains(name); }

 private:
  // A name holds no blank: the blank after it ends it.
  struct NameAt {
    const std::string* names;
    std::string_view operator()(std::size_t offset) const {
      std::string_view rest = std::string_view(*names).substr(offset);
      return rest.substr(0, rest.find(' '));
    }
  };

  std::string names_;
  KeyIndex<NameAt> index_{NameAt{&names_}};
};

// Streams the lines of an alias file to `each(line, number)`.
template <typename Each>
bool readLines(const std::string& path, Each each, std::string* err) {
  platform::DosLineReader reader;
  platform::Status status = reader.open(path);
  if (status != platform::Status::Ok) {
    setErr(err, path + (status == platform::Status::NotFound ? ": no such file" : ": cannot be read"));
    return false;
  }
  std::string_view line;
  long number = 0;
  while (reader.next(line)) each(line, ++number);
  if (reader.failed()) {
    setErr(err, path + ": read error");
    return false;
  }
  return true;
}

// How much the routes may hold at most: a route per line, its names no
// longer than the line.
struct Extent {
  std::size_t lines = 0, bytes = 0;
};

bool readUsers(const std::string& path, AliasKind kind, UserNames& users, Extent& extent,
               std::string* err) {
  return readLines(
      path,
      [&](std::string_view line, long) {
        ++extent.lines;
        extent.bytes += line.size();
        std::string_view alias, user;
        if (splitAliasLine(line, kind, alias, user)) users.add(user);
      },
      err);
}

void lowerInto(std::string& to, std::string_view from) {
  to.assign(from);
  for (char& c : to) c = platform::lowerAscii(c);
}


// Both alias files held at once (ALIAS.IN first, as every node takes them),
// so that a reading shows one moment: no change of either file falls
// between the readings. Nothing is taken with `withoutLocks`.
class HeldAliasFiles {
 public:
  explicit HeldAliasFiles(const MailMapSettings& settings) : settings_(settings) {
    if (settings.withoutLocks) return;
    in_.emplace(settings, settings.aliasIn);
    if (in_->held()) out_.emplace(settings, settings.aliasOut);
  }

  /// False, with `err`, when a live node kept a file busy through the waits.
  bool taken(std::string* err) const {
    if (settings_.withoutLocks || (out_ && out_->held())) return true;
    setErr(err, (out_ ? settings_.aliasOut : settings_.aliasIn) + ": the alias files are busy right now");
    return false;
  }

 private:
  const MailMapSettings& settings_;
  std::optional<MailLock> in_, out_;  // ALIAS.OUT's is dropped first
};

// What a line is on its own: its fields lowered into `alias` and `user`
// (buffers kept from line to line: no allocation for most lines), and the
// fault that leaves it out whatever the other lines say; None for a line
// the other lines decide on (TakenName, DoubleKey). A blank line is NoComma.
MapFault lineFault(std::string_view line, AliasKind kind, std::string& alias, std::string& user) {
  std::string_view aliasField, userField;
  if (!splitAliasLine(line, kind, aliasField, userField)) return MapFault::NoComma;
  lowerInto(alias, aliasField);
  lowerInto(user, userField);
  if (aliasNameFault(alias) != NameFault::None) return MapFault::BadAlias;
  if (defaultNameFault(user) != DefaultNameFault::None) return MapFault::BadUser;
  return MapFault::None;
}

// The one rule of the other callers' names: an alias that is another line's
// user field (any line of either file, whether routed or not) would take
// that caller's mail, or let mail pass as that caller; a caller's own name
// is no theft.
bool takenName(std::string_view alias, std::string_view user, bool aliasIsAUser) {
  return alias != user && aliasIsAUser;
}

}  // namespace

// One alias file's lines into routes of one kind: the key is the alias
// address in ALIAS.IN and the default address in ALIAS.OUT; after ALIAS.OUT,
// the replies and the mailboxes.
class MailRoutes::Builder {
 public:
  Builder(const MailMapSettings& settings, const UserNames& users, MailRoutes& routes)
      : settings_(settings), users_(users), routes_(routes) {}

  bool read(AliasKind kind, std::string* err) {
    kind_ = kind;
    const std::string& path = kind == AliasKind::In ? settings_.aliasIn : settings_.aliasOut;
    // Each file's keys apart: a caller's default address is a key of both
    // files' routes, once as where mail goes and once as who sends it.
    KeyIndex<KeyOfRoute>& keys = kind == AliasKind::In ? inKeys_ : outKeys_;
    return readLines(path, [&](std::string_view line, long number) { add(line, number, keys); }, err);
  }

  // Every outgoing alias delivers to its caller too, so that replies and
  // bounces arrive, unless an incoming alias or an earlier outgoing one
  // already routes the address (the caller's own incoming alias is no
  // conflict: it routes there already).
  void addReplies() {
    const std::size_t end = routes_.entries_.size();
    for (std::size_t i = 0; i < end; ++i) {
      const Entry e = routes_.entries_[i];
      if (e.kind != RouteKind::Outgoing) continue;
      const MailRoute out = routes_[i];
      if (const std::size_t in = inKeys_.find(out.value); in != KeyIndex<KeyOfRoute>::kAbsent) {
        if (routes_[in].value != out.key) refuseReply(out);
        continue;
      }
      routes_.entries_.push_back({e.at, e.keySize, e.valueSize, e.line, RouteKind::Reply, AliasKind::Out});
      if (!inKeys_.insert(out.value, routes_.entries_.size() - 1)) {
        routes_.entries_.pop_back();
        refuseReply(out);
        continue;
      }
      ++routes_.counts_[static_cast<int>(RouteKind::Reply)];
    }
    // The mailboxes last: their names were kept aside as they were met.
    for (const Entry& e : mailboxes_) {
      routes_.entries_.push_back(e);
      ++routes_.counts_[static_cast<int>(RouteKind::Mailbox)];
    }
    mailboxes_.clear();
  }

 private:
  struct KeyOfRoute {
    const MailRoutes* routes;
    std::string_view operator()(std::size_t i) const { return (*routes)[i].key; }
  };
  struct KeyOfMailbox {
    const MailRoutes* routes;
    const std::vector<Entry>* mailboxes;
    std::string_view operator()(std::size_t i) const {
      const Entry& e = (*mailboxes)[i];
      return std::string_view(routes->text_).substr(e.at, e.keySize);
    }
  };

  void add(std::string_view line, long number, KeyIndex<KeyOfRoute>& keys) {
    if (platform::trimBlanks(line).empty()) return;  // a blank line maps nothing
    if (MapFault f = lineFault(line, kind_, alias_, user_); f != MapFault::None)
      return refuse(kind_, number, f, line);
    noteMailbox(number);
    if (takenName(alias_, user_, users_.contains(alias_)))
      return refuse(kind_, number, MapFault::TakenName, line);
    const bool incoming = kind_ == AliasKind::In;
    std::string& text = routes_.text_;
    const std::size_t at = text.size();
    text += incoming ? alias_ : user_;
    const std::size_t keySize = text.size() - at;
    text += incoming ? user_ : alias_;
    const RouteKind kind = incoming ? RouteKind::Incoming : RouteKind::Outgoing;
    routes_.entries_.push_back({at, static_cast<std::uint32_t>(keySize),
                                static_cast<std::uint32_t>(text.size() - at - keySize), number, kind, kind_});
    if (!keys.insert(std::string_view(text).substr(at, keySize), routes_.entries_.size() - 1)) {
      routes_.entries_.pop_back();
      text.resize(at);
      return refuse(kind_, number, MapFault::DoubleKey, line);
    }
    ++routes_.counts_[static_cast<int>(kind)];
  }

  // Every caller a line of either file routes mail for has a mailbox, once.
  void noteMailbox(long number) {
    std::string& text = routes_.text_;
    const std::size_t at = text.size();
    text += user_;
    mailboxes_.push_back({at, static_cast<std::uint32_t>(user_.size()),
                          static_cast<std::uint32_t>(user_.size()), number, RouteKind::Mailbox, kind_});
    if (!mailboxKeys_.insert(user_, mailboxes_.size() - 1)) {
      mailboxes_.pop_back();
      text.resize(at);
    }
  }

  void refuse(AliasKind kind, long number, MapFault fault, std::string_view line) {
    routes_.findings_.push_back({kind == AliasKind::In ? settings_.aliasIn : settings_.aliasOut, number,
                                 fault, std::string(line)});
  }
  // An outgoing route whose reply is left out, by the line as it routes.
  void refuseReply(const MailRoute& out) {
    refuse(AliasKind::Out, out.line, MapFault::ReplyTaken, aliasLine(AliasKind::Out, out.key, out.value));
  }
  const MailMapSettings& settings_;
  const UserNames& users_;
  MailRoutes& routes_;
  AliasKind kind_ = AliasKind::In;
  std::string alias_, user_;
  KeyIndex<KeyOfRoute> inKeys_{KeyOfRoute{&routes_}}, outKeys_{KeyOfRoute{&routes_}};
  std::vector<Entry> mailboxes_;
  KeyIndex<KeyOfMailbox> mailboxKeys_{KeyOfMailbox{&routes_, &mailboxes_}};
};

namespace {

const char* faultText(MapFault fault) {
  switch (fault) {
    case MapFault::NoComma: return "no comma, left out";
    case MapFault::BadAlias: return "the alias is not a usable name, left out";
    case MapFault::BadUser: return "the user is not a usable name, left out";
    case MapFault::DoubleKey: return "an earlier line maps the same address, left out";
    case MapFault::TakenName: return "the alias is another caller's default name, left out";
    case MapFault::ReplyTaken:
      return "another caller's alias routes the same address: replies to it are not routed";
    case MapFault::None: break;
  }
  return "left out";
}

}  // namespace

std::string MapFinding::describe() const {
  return file + " line " + std::to_string(line) + ": " + faultText(fault) + ": " + text;
}

MailRoute MailRoutes::operator[](std::size_t i) const {
  const Entry& e = entries_[i];
  const std::string_view text(text_);
  const std::string_view first = text.substr(e.at, e.keySize);
  const std::string_view second =
      e.kind == RouteKind::Mailbox ? first : text.substr(e.at + e.keySize, e.valueSize);
  const std::string_view file = e.from == AliasKind::In ? aliasIn_ : aliasOut_;
  if (e.kind == RouteKind::Reply) return {e.kind, second, first, file, e.line};
  return {e.kind, first, second, file, e.line};
}

std::string MailRoutes::address(std::string_view name) const {
  std::string out;
  out.reserve(beforeName_.size() + name.size() + 1 + domain_.size());
  out += beforeName_;
  out += name;
  out += '@';
  out += domain_;
  return out;
}

MailRoutes::Iterator MailRoutes::begin() const { return Iterator(*this, 0); }

MailRoutes::Iterator MailRoutes::end() const { return Iterator(*this, entries_.size()); }

long MailRoutes::count(RouteKind kind) const { return counts_[static_cast<int>(kind)]; }

bool findMailRoutes(const MailMapSettings& settings, MailRoutes& routes, std::string* err) {
  routes = MailRoutes();
  if (!mailAddressPartsUsable(settings, err)) return false;
  routes.aliasIn_ = settings.aliasIn;
  routes.aliasOut_ = settings.aliasOut;
  routes.beforeName_ = settings.beforeName;
  routes.domain_ = settings.domain;
  UserNames users;
  MailRoutes::Builder builder(settings, users, routes);
  HeldAliasFiles held(settings);
  if (!held.taken(err)) return false;
  // The callers' names first, from both files, then the routes, incoming
  // ones first.
  Extent extent;
  bool ok = readUsers(settings.aliasIn, AliasKind::In, users, extent, err) &&
            readUsers(settings.aliasOut, AliasKind::Out, users, extent, err);
  if (ok) {
    // Room for the most the files can give, taken once: growing by doubling
    // would copy the names again and again and, at its peak, hold them twice.
    // Only what is written is ever touched.
    // Each line's names at most twice (once more as a mailbox's name); a
    // route per line, a reply at most per outgoing line and a mailbox at
    // most per line.
    routes.text_.reserve(extent.bytes * 2);
    routes.entries_.reserve(extent.lines * 2 + 1024);
  }
  ok = ok && builder.read(AliasKind::In, err) && builder.read(AliasKind::Out, err);
  if (ok) builder.addReplies();
  if (!ok) routes = MailRoutes();
  return ok;
}

namespace {

// The names a delta looks for, lowered, with a quick test that turns most
// lines away by their edge bytes before any comparison.
class NameSet {
 public:
  void add(std::string_view name) {
    std::string lowered = platform::lowered(name);
    if (lowered.empty() || lowered.find(' ') != std::string::npos) return;  // no alias, no caller
    if (std::find(names_.begin(), names_.end(), lowered) != names_.end()) return;
    firsts_[static_cast<unsigned char>(lowered.front())] = true;
    lasts_[static_cast<unsigned char>(lowered.back())] = true;
    names_.push_back(std::move(lowered));
  }

  /// False when the line can hold none of the names as either field: it
  /// neither starts with a name followed by a comma nor ends with one that
  /// follows a comma, letter case ignored. A line with a blank at an edge (a
  /// hand edit) may hold one anyway.
  bool edgesMayHold(std::string_view line) const {
    if (line.empty()) return false;
    if (platform::isBlank(line.front()) || platform::isBlank(line.back())) return true;
    const unsigned char first = static_cast<unsigned char>(platform::lowerAscii(line.front()));
    const unsigned char last = static_cast<unsigned char>(platform::lowerAscii(line.back()));
    if (!firsts_[first] && !lasts_[last]) return false;
    for (const std::string& n : names_) {
      if (n.size() >= line.size()) continue;  // a field and a comma at least
      if (static_cast<unsigned char>(n.front()) == first && fieldBreak(line[n.size()]) &&
          platform::equalsIgnoringCase(line.substr(0, n.size()), n))
        return true;
      if (static_cast<unsigned char>(n.back()) == last && fieldBreak(line[line.size() - n.size() - 1]) &&
          platform::equalsIgnoringCase(line.substr(line.size() - n.size()), n))
        return true;
    }
    return false;
  }

  std::size_t size() const { return names_.size(); }
  const std::vector<std::string>& names() const { return names_; }

  /// The name equal to `field` without regard to letter case, or null.
  const std::string* find(std::string_view field) const {
    if (field.empty() || !firsts_[static_cast<unsigned char>(platform::lowerAscii(field.front()))]) return nullptr;
    for (const std::string& n : names_)
      if (n.size() == field.size() && platform::equalsIgnoringCase(n, field)) return &n;
    return nullptr;
  }
  bool contains(std::string_view lowered) const { return find(lowered) != nullptr; }

 private:
  std::vector<std::string> names_;
  bool firsts_[256] = {}, lasts_[256] = {};  // the names' first and last bytes

  static bool fieldBreak(char c) { return c == ',' || platform::isBlank(c); }
};

// A line of either file that holds a name looked for.
struct HeldLine {
  AliasKind kind;
  long line;
  std::string alias, user;  // lowered
  MapFault fault;           // what the line is on its own
};

// What the lines say about the names looked for, and the routes of every key
// they decide on.
class DeltaFinder {
 public:
  explicit DeltaFinder(const NameSet& names) : names_(names) {}

  bool read(const MailMapSettings& settings, std::string* err) {
    return readFile(settings.aliasIn, AliasKind::In, err) && readFile(settings.aliasOut, AliasKind::Out, err);
  }

  // Fills `delta` from the lines read: false when a line's fate hangs on a
  // name outside the set (the caller then reads everything again).
  bool decide(const LineChanges& changes, RouteDelta& delta) {
    // The callers whose sending route may have moved: the owners of the
    // ALIAS.OUT lines changed, and of every ALIAS.OUT line whose alias is a
    // name looked for (a caller's name newly taken or freed decides on it).
    std::vector<std::string> senders;
    auto addSender = [&](const std::string& user) {
      if (std::find(senders.begin(), senders.end(), user) == senders.end()) senders.push_back(user);
    };
    for (const ChangedLine& c : changes.lines)
      if (c.kind == AliasKind::Out) addSender(platform::lowered(c.user));
    for (const HeldLine& l : lines_)
      if (l.kind == AliasKind::Out && names_.contains(l.alias)) addSender(l.user);
    for (const std::string& x : senders) {
      if (!names_.contains(x)) return false;  // its other lines were not read
      std::string value;
      if (!sendingRoute(x, value)) return false;
      delta.states.push_back({RouteTable::Sending, x, value});
    }
    // Every name looked for as an address mail goes to. The senders'
    // replies are among them: every outgoing alias of a sender, the one it
    // sent as before the change and the one it sends as now, is a name
    // looked for, or sendingRoute gave up.
    for (const std::string& k : names_.names()) delta.states.push_back({RouteTable::Delivery, k, deliveryRoute(k)});
    // The changed lines' callers' mailboxes.
    for (const ChangedLine& c : changes.lines) {
      const std::string user = platform::lowered(c.user);
      if (!names_.contains(user)) continue;
      if (std::any_of(delta.states.begin(), delta.states.end(), [&](const RouteState& st) {
            return st.table == RouteTable::Mailbox && st.key == user;
          }))
        continue;
      const bool routed = std::any_of(lines_.begin(), lines_.end(), [&](const HeldLine& l) {
        return l.user == user && l.fault == MapFault::None;
      });
      delta.states.push_back({RouteTable::Mailbox, user, routed ? user : std::string()});
    }
    std::sort(delta.states.begin(), delta.states.end(), [](const RouteState& a, const RouteState& b) {
      return a.table != b.table ? a.table < b.table : a.key < b.key;
    });
    delta.states.erase(std::unique(delta.states.begin(), delta.states.end(),
                                   [](const RouteState& a, const RouteState& b) {
                                     return a.table == b.table && a.key == b.key;
                                   }),
                       delta.states.end());
    return true;
  }

 private:
  bool readFile(const std::string& path, AliasKind kind, std::string* err) {
    return readLines(
        path,
        [&](std::string_view line, long number) {
          // Most lines are turned away by their two edge bytes, unsplit.
          if (!names_.edgesMayHold(line)) return;
          std::string_view alias, user;
          if (!splitAliasLine(line, kind, alias, user)) return;  // routes nothing, names no caller
          const std::string* a = names_.find(alias);
          const std::string* u = names_.find(user);
          if (u) callers_.insert(*u);
          if (!a && !u) return;
          HeldLine held{kind, number, {}, {}, MapFault::None};
          held.fault = lineFault(line, kind, held.alias, held.user);
          lines_.push_back(std::move(held));
        },
        err);
  }

  // Whether `alias` is some line's user field: known for the names looked for.
  bool aliasIsAUser(const std::string& alias) const { return callers_.count(alias) != 0; }

  // The first ALIAS.OUT line of `x` that routes, as findMailRoutes takes it
  // (x a name looked for, so all of its lines were read). False when any of
  // x's usable lines has an alias outside the set but x's own name, wherever
  // it stands: before the route, whether it is taken is not known; after it,
  // it may be the route x had before the change, whose reply then moves
  // unlooked for.
  bool sendingRoute(const std::string& x, std::string& value) const {
    value.clear();
    bool found = false;
    for (const HeldLine& l : lines_) {
      if (l.kind != AliasKind::Out || l.user != x || l.fault != MapFault::None) continue;
      if (l.alias != x && !names_.contains(l.alias)) return false;
      if (found || takenName(l.alias, l.user, aliasIsAUser(l.alias))) continue;
      value = l.alias;
      found = true;
    }
    return true;
  }

  // Where mail to `k` goes: the first ALIAS.IN line that routes it, else the
  // first ALIAS.OUT line that is its caller's sending route (that caller is
  // a sender, whose route decide() has found already).
  std::string deliveryRoute(const std::string& k) const {
    for (const HeldLine& l : lines_)
      if (l.kind == AliasKind::In && l.alias == k && l.fault == MapFault::None &&
          !takenName(l.alias, l.user, aliasIsAUser(l.alias)))
        return l.user;
    for (const HeldLine& l : lines_) {
      if (l.kind != AliasKind::Out || l.alias != k || l.fault != MapFault::None) continue;
      std::string sends;
      if (sendingRoute(l.user, sends) && sends == k) return l.user;
    }
    return {};
  }

  const NameSet& names_;
  std::vector<HeldLine> lines_;
  std::set<std::string> callers_;  // the names looked for that are some line's user field
};

}  // namespace

bool findRouteDelta(const MailMapSettings& settings, const LineChanges& changes, RouteDelta& delta,
                    std::string* err) {
  delta = RouteDelta();
  if (!mailAddressPartsUsable(settings, err)) return false;
  NameSet names;
  for (const ChangedLine& c : changes.lines) {
    names.add(c.alias);
    names.add(c.user);
  }
  // At most kMaxChangedLines lines, and so twice as many names, are looked
  // for: more set `many`.
  if (changes.many) {
    delta.whole = true;
    return true;
  }
  DeltaFinder finder(names);
  {
    HeldAliasFiles held(settings);
    if (!held.taken(err) || !finder.read(settings, err)) return false;
  }
  if (!finder.decide(changes, delta)) {
    delta.states.clear();
    delta.whole = true;
  }
  return true;
}

}  // namespace velmo
