#include "door/mail/postfix_maps.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <initializer_list>

#include "door/mail/mail_lock.h"
#include "door/mail/run_command.h"
#include "platform/atomic_replace.h"

namespace velmo {

namespace {

void setErr(std::string* err, const std::string& text) {
  if (err) *err = text;
}

// The characters a name part may hold unquoted, besides single periods
// inside (RFC 5322's atext).
bool atomCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos);
}

// A name part made of `pieces` run together is a dot-atom: atext, with single
// periods inside only.
bool dotAtom(std::initializer_list<std::string_view> pieces) {
  char previous = '.';  // as if a period stood before the first character
  for (std::string_view piece : pieces)
    for (char c : piece) {
      if (c == '.' ? previous == '.' : !atomCharacter(c)) return false;
      previous = c;
    }
  return previous != '.';
}

// BeforeName, the name, "@" and the domain, the name part quoted when it must
// be: Postfix looks a name part that is no dot-atom up in its quoted form
// (postmap(1): "the localpart should be enclosed with double quotes if
// required by RFC 5322"), so the bare form would match nothing.
void appendAddress(std::string& out, std::string_view beforeName, std::string_view name,
                   std::string_view domain) {
  if (dotAtom({beforeName, name})) {
    out += beforeName;
    out += name;
  } else {
    out += '"';
    for (std::string_view piece : {beforeName, name})
      for (char c : piece) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
    out += '"';
  }
  out += '@';
  out += domain;
}

// "KEY VALUE" and an LF only: postmap would take a CR as part of the value.
void appendLine(std::string& out, const MailRoutes& routes, const MailRoute& route) {
  appendAddress(out, routes.beforeName(), route.key, routes.domain());
  out += ' ';
  appendAddress(out, routes.beforeName(), route.value, routes.domain());
  out += '\n';
}

// Writes the table of `kind`'s routes a piece at a time, so that a million
// lines never stand in memory as one text beside the routes.
bool writeTable(const std::string& path, const MailRoutes& routes, RouteKind kind, std::string* err) {
  constexpr std::size_t kPiece = 64 * 1024;
  platform::AtomicFile out;
  std::string why;
  bool ok = out.begin(path, path + ".tmp", &why);
  std::string piece;
  piece.reserve(kPiece + 1024);
  for (std::size_t i = 0; ok && i < routes.size(); ++i) {
    const MailRoute route = routes[i];
    if (route.kind != kind) continue;
    appendLine(piece, routes, route);
    if (piece.size() >= kPiece) {
      ok = out.write(piece);
      piece.clear();
    }
  }
  ok = ok && out.write(piece) && out.commit(&why);
  if (!ok) {
    out.abort();
    setErr(err, path + ": " + (why.empty() ? "write error" : why));
    return false;
  }
  if (::chmod(path.c_str(), 0644) != 0) {
    setErr(err, path + ": chmod: " + strerror(errno));
    return false;
  }
  return true;
}

// The mail system compares a table's modification time in whole seconds: the
// new one must differ from the old one's even when both changes fall into one
// second, so it is set to the later of now and one second after the old.
bool advanceModificationTime(const std::string& db, bool hadOld, const timespec& old,
                             std::string* err) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = now;
  if (hadOld && now.tv_sec <= old.tv_sec) times[1] = {old.tv_sec + 1, 0};
  if (::utimensat(AT_FDCWD, db.c_str(), times, 0) != 0) {
    setErr(err, db + ": setting its time: " + strerror(errno));
    return false;
  }
  return true;
}

bool compileTable(const MailMapSettings& settings, const std::string& path, std::string* err) {
  const std::string db = path + ".db";
  struct stat before {};
  const bool hadOld = ::stat(db.c_str(), &before) == 0;
  std::vector<std::string> argv = splitCommandWords(settings.postmapCommand);
  if (argv.empty()) {
    setErr(err, "PostmapCommand is empty");
    return false;
  }
  argv.push_back("hash:" + path);
  std::string why;
  if (!runCommand(argv, settings.log, &why)) {
    setErr(err, path + ": " + why);
    return false;
  }
  if (::chmod(db.c_str(), 0644) != 0) {
    setErr(err, db + ": " + strerror(errno));
    return false;
  }
  return advanceModificationTime(db, hadOld, before.st_mtim, err);
}

bool older(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

std::string postfixAddress(std::string_view address) {
  // The domain holds no "@": the last one ends the name part.
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  std::string out;
  appendAddress(out, {}, address.substr(0, at), address.substr(at + 1));
  return out;
}

MailMapTables postfixTables(const MailRoutes& routes) {
  MailMapTables tables;
  for (const MailRoute& route : routes)
    appendLine(route.kind == RouteKind::Incoming ? tables.virtualText : tables.canonicalText, routes,
               route);
  tables.findings = routes.findings();
  tables.virtualLines = routes.count(RouteKind::Incoming);
  tables.canonicalLines = routes.count(RouteKind::Outgoing);
  return tables;
}

bool buildMailMapTables(const MailMapSettings& settings, MailMapTables& tables, std::string* err) {
  tables = MailMapTables();
  MailRoutes routes;
  if (!findMailRoutes(settings, routes, err)) return false;
  tables = postfixTables(routes);
  return true;
}

std::string virtualMapPath(const MailMapSettings& settings) { return settings.mapsDir + "virtual"; }

std::string canonicalMapPath(const MailMapSettings& settings) {
  return settings.mapsDir + "sender_canonical";
}

bool rebuildMailMaps(const MailMapSettings& settings, MailMapReport* report, std::string* err) {
  if (report) *report = MailMapReport();
  if (settings.mapsDir.empty()) {
    setErr(err, "no maps directory (PostfixMaps) is set");
    return false;
  }
  // One node at a time: two compilers writing one .db would spoil it.
  const std::string guard = settings.mapsDir + kMailMapsGuard;
  if (!takeMailLock(settings, guard)) {
    setErr(err, guard + ": another node is rebuilding the tables right now");
    return false;
  }
  MailRoutes routes;
  bool ok = findMailRoutes(settings, routes, err);
  if (ok && settings.log)
    for (const MapFinding& f : routes.findings()) settings.log(f.describe());
  const struct {
    std::string path;
    RouteKind kind;
  } tables[] = {{virtualMapPath(settings), RouteKind::Incoming},
                {canonicalMapPath(settings), RouteKind::Outgoing}};
  // Both texts first: the compiler, the slow part, runs only on a whole set.
  for (const auto& table : tables) ok = ok && writeTable(table.path, routes, table.kind, err);
  for (const auto& table : tables) ok = ok && compileTable(settings, table.path, err);
  dropMailLock(guard);
  if (report) {
    report->virtualLines = routes.count(RouteKind::Incoming);
    report->canonicalLines = routes.count(RouteKind::Outgoing);
    report->findings = routes.takeFindings();
  }
  return ok;
}

bool mailMapsOutOfDate(const MailMapSettings& settings, std::string* why) {
  if (settings.mapsDir.empty()) return false;
  struct stat in {}, out {};
  if (::stat(settings.aliasIn.c_str(), &in) != 0) {
    setErr(why, settings.aliasIn + " cannot be read");
    return true;
  }
  if (::stat(settings.aliasOut.c_str(), &out) != 0) {
    setErr(why, settings.aliasOut + " cannot be read");
    return true;
  }
  const timespec newest = older(in.st_mtim, out.st_mtim) ? out.st_mtim : in.st_mtim;
  for (const std::string& text : {virtualMapPath(settings), canonicalMapPath(settings)}) {
    struct stat t {}, d {};
    if (::stat(text.c_str(), &t) != 0) {
      setErr(why, text + " is missing");
      return true;
    }
    if (::stat((text + ".db").c_str(), &d) != 0) {
      setErr(why, text + ".db is missing");
      return true;
    }
    if (older(t.st_mtim, newest)) {
      setErr(why, text + " is older than the alias files");
      return true;
    }
    if (older(d.st_mtim, t.st_mtim)) {
      setErr(why, text + ".db is older than " + text);
      return true;
    }
  }
  return false;
}

}  // namespace velmo
