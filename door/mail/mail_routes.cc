#include "door/mail/mail_routes.h"

#include <functional>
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

  bool contains(std::string_view key) const {
    return !slots_.empty() && slots_[find(key, std::hash<std::string_view>()(key))].id != 0;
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

}  // namespace

// One alias file's lines into routes of one kind: the key is the alias
// address in ALIAS.IN and the default address in ALIAS.OUT.
class MailRoutes::Builder {
 public:
  Builder(const MailMapSettings& settings, const UserNames& users, MailRoutes& routes)
      : settings_(settings), users_(users), routes_(routes) {}

  bool read(AliasKind kind, std::string* err) {
    kind_ = kind;
    const std::string& path = kind == AliasKind::In ? settings_.aliasIn : settings_.aliasOut;
    // Each file's keys apart: a caller's default address is a key of both
    // files' routes, once as where mail goes and once as who sends it.
    KeyIndex<KeyOfRoute> keys(KeyOfRoute{&routes_});
    return readLines(path, [&](std::string_view line, long number) { add(line, number, keys); }, err);
  }

 private:
  struct KeyOfRoute {
    const MailRoutes* routes;
    std::string_view operator()(std::size_t i) const {
      const Entry& e = routes->entries_[i];
      return std::string_view(routes->text_).substr(e.at, e.keySize);
    }
  };

  void add(std::string_view line, long number, KeyIndex<KeyOfRoute>& keys) {
    if (platform::trimBlanks(line).empty()) return;  // a blank line maps nothing
    std::string_view aliasField, userField;
    if (!splitAliasLine(line, kind_, aliasField, userField)) return refuse(line, number, MapFault::NoComma);
    // Into buffers kept from line to line: no allocation for most lines.
    lowerInto(alias_, aliasField);
    lowerInto(user_, userField);
    if (aliasNameFault(alias_) != NameFault::None) return refuse(line, number, MapFault::BadAlias);
    if (defaultNameFault(user_) != DefaultNameFault::None) return refuse(line, number, MapFault::BadUser);
    if (alias_ != user_ && users_.contains(alias_)) return refuse(line, number, MapFault::TakenName);
    const bool incoming = kind_ == AliasKind::In;
    std::string& text = routes_.text_;
    const std::size_t at = text.size();
    text += incoming ? alias_ : user_;
    const std::size_t keySize = text.size() - at;
    if (!keys.insert(std::string_view(text).substr(at, keySize), routes_.entries_.size())) {
      text.resize(at);
      return refuse(line, number, MapFault::DoubleKey);
    }
    text += incoming ? user_ : alias_;
    routes_.entries_.push_back({at, static_cast<std::uint32_t>(keySize),
                                static_cast<std::uint32_t>(text.size() - at - keySize), number});
    if (incoming) ++routes_.incoming_;
  }

  void refuse(std::string_view line, long number, MapFault fault) {
    routes_.findings_.push_back({kind_ == AliasKind::In ? settings_.aliasIn : settings_.aliasOut,
                                 number, fault, std::string(line)});
  }

  const MailMapSettings& settings_;
  const UserNames& users_;
  MailRoutes& routes_;
  AliasKind kind_ = AliasKind::In;
  std::string alias_, user_;
};

namespace {

const char* faultText(MapFault fault) {
  switch (fault) {
    case MapFault::NoComma: return "no comma, left out";
    case MapFault::BadAlias: return "the alias is not a usable name, left out";
    case MapFault::BadUser: return "the user is not a usable name, left out";
    case MapFault::DoubleKey: return "an earlier line maps the same address, left out";
    case MapFault::TakenName: return "the alias is another caller's default name, left out";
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
  const bool incoming = i < incoming_;
  return {incoming ? RouteKind::Incoming : RouteKind::Outgoing, text.substr(e.at, e.keySize),
          text.substr(e.at + e.keySize, e.valueSize), incoming ? aliasIn_ : aliasOut_, e.line};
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

long MailRoutes::count(RouteKind kind) const {
  const std::size_t incoming = incoming_;
  return static_cast<long>(kind == RouteKind::Incoming ? incoming : entries_.size() - incoming);
}

bool findMailRoutes(const MailMapSettings& settings, MailRoutes& routes, std::string* err) {
  routes = MailRoutes();
  if (!mailAddressPartsUsable(settings, err)) return false;
  routes.aliasIn_ = settings.aliasIn;
  routes.aliasOut_ = settings.aliasOut;
  routes.beforeName_ = settings.beforeName;
  routes.domain_ = settings.domain;
  UserNames users;
  MailRoutes::Builder builder(settings, users, routes);
  // Both files are held at once, so the routes show one moment: no change
  // of either file falls between their readings.
  if (!settings.withoutLocks) {
    if (!takeMailLock(settings, settings.aliasIn)) {
      setErr(err, settings.aliasIn + ": the alias files are busy right now");
      return false;
    }
    if (!takeMailLock(settings, settings.aliasOut)) {
      dropMailLock(settings.aliasIn);
      setErr(err, settings.aliasOut + ": the alias files are busy right now");
      return false;
    }
  }
  // The callers' names first, from both files, then the routes, incoming
  // ones first.
  Extent extent;
  bool ok = readUsers(settings.aliasIn, AliasKind::In, users, extent, err) &&
            readUsers(settings.aliasOut, AliasKind::Out, users, extent, err);
  if (ok) {
    // Room for the most the files can give, taken once: growing by doubling
    // would copy the names again and again and, at its peak, hold them twice.
    // Only what is written is ever touched.
    routes.text_.reserve(extent.bytes);
    routes.entries_.reserve(extent.lines);
  }
  ok = ok && builder.read(AliasKind::In, err) && builder.read(AliasKind::Out, err);
  if (!settings.withoutLocks) {
    dropMailLock(settings.aliasOut);
    dropMailLock(settings.aliasIn);
  }
  if (!ok) routes = MailRoutes();
  return ok;
}

}  // namespace velmo
