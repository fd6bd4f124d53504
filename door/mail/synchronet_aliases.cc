#include "door/mail/synchronet_aliases.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "door/mail/mail_lock.h"
#include "platform/ascii.h"
#include "platform/atomic_replace.h"
#include "platform/numbers.h"

namespace velmo {

namespace {

void setErr(std::string* err, const std::string& text) {
  if (err) *err = text;
}

// The blanks the server skips around a key and a target (isspace).
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// One routing line of alias.cfg outside the block: the sysop's.
struct SynchronetSysopLine {
  long line = 0;            // its line number, from 1
  std::string key;          // as written, without a leading "*"
  bool wildcard = false;    // a "*" stood first: any name ending in `key`
  std::string target;       // the rest of the line, blanks around it taken off
  bool aboveBlock = false;  // before the block: the server sees it first
};

// alias.cfg taken apart: the sysop's text before and after the block, the
// block's lines, and the sysop's routing lines.
struct SynchronetAliasFile {
  std::string before;  // every byte before the begin marker (the whole file without a block)
  std::string after;   // every byte after the end marker's line
  bool hasBlock = false;
  long blockLine = 0;  // the begin marker's line number (hasBlock)
  // The block's lines between the markers, without their line ends.
  std::vector<std::string> blockLines;
  std::string lineEnd = "\n";  // the file's line end: the begin marker's, else the first line's
  std::vector<SynchronetSysopLine> sysopLines;
  // The numbers and lengths of the lines of kSynchronetLineLimit bytes or
  // more, anywhere in the file.
  std::vector<std::pair<long, std::size_t>> longLines;
};

// A line without its LF and a CR before it.
std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Reads the sysop's routing line as the server does: blanks, then the key up
// to a blank, then the target (trailing blanks dropped); a ";" first or a
// missing target makes no route.
bool parseRoutingLine(std::string_view line, SynchronetSysopLine& out) {
  std::size_t i = 0;
  while (i < line.size() && isSpace(line[i])) ++i;
  if (i == line.size() || line[i] == ';') return false;
  const std::size_t keyStart = i;
  while (i < line.size() && !isSpace(line[i])) ++i;
  std::string_view key = line.substr(keyStart, i - keyStart);
  while (i < line.size() && isSpace(line[i])) ++i;
  std::string_view target = line.substr(i);
  while (!target.empty() && isSpace(target.back())) target.remove_suffix(1);
  if (target.empty()) return false;
  out.wildcard = key.front() == '*';
  if (out.wildcard) key.remove_prefix(1);
  out.key = std::string(key);
  out.target = std::string(target);
  return true;
}

// A key the server reads as one plain local part: no wildcard, comment,
// address, route or tag character, no blank, a letter or digit first (the
// server skips anything before one).
bool usableKey(std::string_view key) {
  if (key.empty() || !isAsciiAlphanumeric(key.front())) return false;
  for (char c : key) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 0x7f || std::string_view("*;@!#\"").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

// The user number of a target, read as the server reads one that starts
// with a digit (its leading digits).
bool targetNumber(std::string_view target, long* number) {
  return !target.empty() && target.front() >= '0' && target.front() <= '9' &&
         platform::readRequiredLong(target, platform::NumberLead::Blanks, *number);
}

bool sysopKeyMatches(const SynchronetSysopLine& line, std::string_view localPart,
                     std::string_view domain) {
  const std::string whole = std::string(localPart) + "@" + std::string(domain);
  if (line.wildcard)
    return platform::endsWithIgnoringCase(localPart, line.key) ||
           platform::endsWithIgnoringCase(whole, line.key);
  return platform::equalsIgnoringCase(line.key, localPart) ||
         platform::equalsIgnoringCase(line.key, whole);
}

// The alias and the caller's default name of a route that needs a line:
// incoming, the alias and the default name; outgoing, the other way round.
// Either way the alias is the key and the caller the target. Any other kind
// of route (a reply to an outgoing alias takes the outgoing alias's own
// line; a default name's mailbox is found by the server's own rule for real
// names) needs none.
bool aliasOfRoute(const MailRoute& route, std::string_view* alias, std::string_view* caller) {
  if (route.kind == RouteKind::Incoming) {
    *alias = route.key;
    *caller = route.value;
    return true;
  }
  if (route.kind == RouteKind::Outgoing) {
    *alias = route.value;
    *caller = route.key;
    return true;
  }
  return false;
}

const char* faultText(SynchronetFault fault) {
  switch (fault) {
    case SynchronetFault::NoUser: return "no user of the board has this caller's real name";
    case SynchronetFault::SeveralUsers: return "several users of the board have this caller's real name";
    case SynchronetFault::BadKey: return "the name cannot be a key of alias.cfg";
    case SynchronetFault::LongLine: return "the line would be 128 bytes or longer";
    case SynchronetFault::UserName: return "the name is another user's handle or real name";
    case SynchronetFault::SysopKey: return "a line of the board's own has this name";
    case SynchronetFault::DoubleKey: return "an earlier line of the block has this name";
  }
  return "left out";
}

bool parseSynchronetAliasFile(std::string_view text, SynchronetAliasFile& file, std::string* err) {
  file = SynchronetAliasFile();
  bool lineEndSet = false;
  enum class Where { Before, Block, After } where = Where::Before;
  std::size_t at = 0;
  long number = 0;
  std::size_t beforeEnd = text.size(), afterStart = text.size();
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view raw = text.substr(at, end - at);
    const std::string_view line = withoutLineEnd(raw);
    ++number;
    const bool hasLf = lf != std::string_view::npos;
    const std::string lineEnd = raw.size() >= 2 && raw[raw.size() - 2] == '\r' ? "\r\n" : "\n";
    if (!lineEndSet && hasLf) {
      file.lineEnd = lineEnd;
      lineEndSet = true;
    }
    if (raw.size() >= kSynchronetLineLimit) file.longLines.emplace_back(number, raw.size());
    if (where == Where::Before && line == kSynchronetBlockBegin) {
      where = Where::Block;
      beforeEnd = at;
      file.hasBlock = true;
      file.blockLine = number;
      if (hasLf) file.lineEnd = lineEnd;
    } else if (where == Where::Block) {
      if (line == kSynchronetBlockEnd) {
        where = Where::After;
        afterStart = end;
      } else {
        file.blockLines.emplace_back(line);
      }
    } else {
      SynchronetSysopLine sysop;
      if (parseRoutingLine(line, sysop)) {
        sysop.line = number;
        sysop.aboveBlock = where == Where::Before;
        file.sysopLines.push_back(std::move(sysop));
      }
    }
    at = end;
  }
  if (where == Where::Block) {
    setErr(err, "line " + std::to_string(file.blockLine) + ": the block has no end line (\"" +
                    std::string(kSynchronetBlockEnd) + "\")");
    return false;
  }
  file.before = std::string(text.substr(0, beforeEnd));
  file.after = std::string(text.substr(std::min(afterStart, text.size())));
  return true;
}

// Whether the local part `localPart` (BeforeName and the name) of an
// address at `domain` collides with a user's name or a sysop's line.
NameCollision nameCollides(const SynchronetUsers& users, const SynchronetAliasFile& file,
                           std::string_view localPart, std::string_view domain) {
  // A name the block could never hold would be told done and route nothing.
  if (!usableKey(localPart)) return NameCollision::NotAKey;
  switch (users.matchName(localPart).field) {
    case NameField::Handle: return NameCollision::Handle;
    case NameField::RealName: return NameCollision::RealName;
    case NameField::Operator: return NameCollision::Operator;
    case NameField::None: break;
  }
  for (const SynchronetSysopLine& line : file.sysopLines)
    if (sysopKeyMatches(line, localPart, domain)) return NameCollision::SysopKey;
  return NameCollision::None;
}

// The block's lines (without line ends) of `routes`, each "KEY<TAB>NUMBER"
// with KEY BeforeName and the alias, incoming routes first, in the routes'
// order; what is left out goes to `findings`.
std::vector<std::string> blockLines(const MailRoutes& routes, const SynchronetUsers& users,
                                    const SynchronetAliasFile& file,
                                    std::vector<SynchronetFinding>& findings) {
  std::vector<std::string> lines;
  // The user number of every key written, by the key lowered: the server
  // ignores letter case.
  std::unordered_map<std::string, long> keys;
  for (const MailRoute& route : routes) {
    std::string_view alias, caller;
    if (!aliasOfRoute(route, &alias, &caller)) continue;
    const std::string key = routes.beforeName() + std::string(alias);
    auto leaveOut = [&](SynchronetFault fault) {
      findings.push_back({route.kind, std::string(route.file), route.line, fault, key});
    };
    long number = 0;
    const UserLookup found = users.numberOfDefaultName(caller, &number);
    if (found != UserLookup::Found) {
      leaveOut(found == UserLookup::None ? SynchronetFault::NoUser : SynchronetFault::SeveralUsers);
      continue;
    }
    if (!usableKey(key)) {
      leaveOut(SynchronetFault::BadKey);
      continue;
    }
    std::string line = key + "\t" + std::to_string(number);
    if (line.size() + file.lineEnd.size() >= kSynchronetLineLimit) {
      leaveOut(SynchronetFault::LongLine);
      continue;
    }
    // The server looks at the keys before its users: a key spelling another
    // user's name would take that user's mail.
    const NameMatch named = users.matchName(key);
    if (named.lookup != UserLookup::None && named.number != number) {
      leaveOut(SynchronetFault::UserName);
      continue;
    }
    bool sysops = false;
    for (const SynchronetSysopLine& sysop : file.sysopLines)
      sysops = sysops || sysopKeyMatches(sysop, key, routes.domain());
    if (sysops) {
      leaveOut(SynchronetFault::SysopKey);
      continue;
    }
    if (const auto [earlier, fresh] = keys.emplace(platform::lowered(key), number); !fresh) {
      // The same caller's alias in both files needs its line once; a key
      // already sending to someone else is one the server never reaches.
      if (earlier->second != number) leaveOut(SynchronetFault::DoubleKey);
      continue;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Reads and takes apart alias.cfg (a missing one is empty), its text into
// `text`. False, with `err`, when it cannot be read or its block has no end.
bool readAliasFile(const MailMapSettings& settings, std::string& text, SynchronetAliasFile& file,
                   std::string* err) {
  if (readSynchronetFile(synchronetAliasPath(settings), text, err) == platform::Status::Error)
    return false;
  std::string why;
  if (!parseSynchronetAliasFile(text, file, &why)) {
    setErr(err, synchronetAliasPath(settings) + ": " + why);
    return false;
  }
  return true;
}

// The whole file with `lines` as its block.
std::string assemble(const SynchronetAliasFile& file, const std::vector<std::string>& lines) {
  std::string out = file.before;
  if (!out.empty() && out.back() != '\n') out += file.lineEnd;
  out += kSynchronetBlockBegin;
  out += file.lineEnd;
  for (const std::string& line : lines) {
    out += line;
    out += file.lineEnd;
  }
  out += kSynchronetBlockEnd;
  out += file.lineEnd;
  out += file.after;
  return out;
}

bool writeAliasFile(const MailMapSettings& settings, std::string_view text, std::string* err) {
  const std::string path = synchronetAliasPath(settings);
  std::string why;
  // The work file lies in ctrl/ beside alias.cfg (its own name, by this
  // process), and only the rename shows the new content to the server.
  if (platform::atomicReplace(path, text, &why)) return true;
  setErr(err, path + ": " + (why.empty() ? "write error" : why));
  return false;
}

// The rebuild's work once the lock is held: the routes, the users and
// alias.cfg are all read under it, so a node that waited for the lock
// writes the block of what the node before it left, never one of older
// files over that node's newer one.
bool rebuildHeld(const MailMapSettings& settings, SynchronetReport& report, std::string* err) {
  MailRoutes routes;
  SynchronetUsers users;
  std::string old;
  SynchronetAliasFile file;
  if (!findMailRoutes(settings, routes, err) || !readSynchronetUsers(settings, users, err) ||
      !readAliasFile(settings, old, file, err))
    return false;
  const std::vector<std::string> lines = blockLines(routes, users, file, report.findings);
  if (settings.log)
    for (const SynchronetFinding& f : report.findings) settings.log(f.describe());
  report.lines = static_cast<long>(lines.size());
  const std::string text = assemble(file, lines);
  if (text == old) return true;
  report.replaced = writeAliasFile(settings, text, err);
  return report.replaced;
}

}  // namespace

std::string synchronetAliasPath(const MailMapSettings& settings) {
  return settings.synchronetDir + "ctrl/alias.cfg";
}

std::string SynchronetFinding::describe() const {
  return file + " line " + std::to_string(line) + ": " + faultText(fault) + ": " + key;
}

const char* collisionText(NameCollision collision) {
  switch (collision) {
    case NameCollision::None: return "free";
    case NameCollision::Handle: return "a user of the board has this name";
    case NameCollision::RealName: return "a user of the board has this real name";
    case NameCollision::SysopKey: return "the sysop's own line of alias.cfg has this name";
    case NameCollision::Operator: return "the board's operator name (its mail goes to user 1)";
    case NameCollision::NotAKey: return "the board's alias table cannot hold this name";
    case NameCollision::Unreadable: return "the board's users cannot be read";
  }
  return "taken";
}

NameCollision synchronetNameCollides(const MailMapSettings& settings, std::string_view name,
                                     std::string* err) {
  SynchronetUsers users;
  std::string text;
  SynchronetAliasFile file;
  if (!readSynchronetUsers(settings, users, err) || !readAliasFile(settings, text, file, err))
    return NameCollision::Unreadable;
  return nameCollides(users, file, settings.beforeName + std::string(name), settings.domain);
}

bool rebuildSynchronetAliases(const MailMapSettings& settings, SynchronetReport* report,
                              std::string* err) {
  SynchronetReport local;
  SynchronetReport& r = report ? *report : local;
  r = SynchronetReport();
  if (settings.synchronetDir.empty()) {
    setErr(err, "no board directory (SynchronetDir) is set");
    return false;
  }
  const MailLock lock(settings, settings.synchronetDir + "ctrl/" + kSynchronetAliasesGuard);
  return lock.held("rewriting alias.cfg", err) && rebuildHeld(settings, r, err);
}

bool synchronetAliasProblems(const MailMapSettings& settings,
                             std::vector<SynchronetProblem>& problems, std::string* err) {
  problems.clear();
  MailRoutes routes;
  SynchronetUsers users;
  if (!findMailRoutes(settings, routes, err) || !readSynchronetUsers(settings, users, err))
    return false;
  std::string text;
  if (readSynchronetFile(synchronetAliasPath(settings), text, err) == platform::Status::Error)
    return false;
  const std::string path = synchronetAliasPath(settings);
  SynchronetAliasFile file;
  std::string why;
  if (!parseSynchronetAliasFile(text, file, &why)) {
    problems.push_back({SynchronetProblemKind::UnendedBlock, file.blockLine, path + ": " + why});
    return true;
  }
  auto add = [&](SynchronetProblemKind kind, long line, const std::string& sentence) {
    problems.push_back({kind, line, path + (line ? " line " + std::to_string(line) : "") + ": " +
                                        sentence});
  };

  std::vector<SynchronetFinding> findings;
  const std::vector<std::string> expected = blockLines(routes, users, file, findings);
  for (const SynchronetFinding& f : findings)
    problems.push_back({SynchronetProblemKind::LeftOut, 0, f.describe()});
  if (!file.hasBlock) {
    if (!expected.empty())
      add(SynchronetProblemKind::NoBlock, 0,
          "no block of the door's aliases: " + std::to_string(expected.size()) +
              " lines to write (rebuild it)");
  } else {
    const std::unordered_set<std::string> want(expected.begin(), expected.end());
    const std::unordered_set<std::string> have(file.blockLines.begin(), file.blockLines.end());
    for (std::size_t i = 0; i < file.blockLines.size(); ++i)
      if (!want.count(file.blockLines[i]))
        add(SynchronetProblemKind::OutOfStep, file.blockLine + 1 + static_cast<long>(i),
            "no alias file has this line: " + file.blockLines[i]);
    for (const std::string& line : expected)
      if (!have.count(line))
        add(SynchronetProblemKind::OutOfStep, 0, "the block lacks the line: " + line);
  }

  // The sysop's lines against the callers' aliases: the first match wins.
  for (const SynchronetSysopLine& sysop : file.sysopLines) {
    for (const MailRoute& route : routes) {
      std::string_view alias, caller;
      if (!aliasOfRoute(route, &alias, &caller)) continue;
      const std::string key = routes.beforeName() + std::string(alias);
      if (!sysopKeyMatches(sysop, key, routes.domain())) continue;
      long number = 0, target = 0;
      const bool sameUser =
          users.numberOfDefaultName(caller, &number) == UserLookup::Found &&
          ((targetNumber(sysop.target, &target) && target == number) ||
           (users.numberOfName(sysop.target, &target) == UserLookup::Found && target == number));
      if (sameUser) continue;
      add(SynchronetProblemKind::SysopTakesAlias, sysop.line,
          std::string(sysop.aboveBlock ? "takes the mail of " : "is shadowed by ") + "the alias " +
              key + " (" + std::string(route.file) + " line " + std::to_string(route.line) + ")");
      break;
    }
  }

  // Targets that name nobody: a number no live user has, or a name no
  // handle or real name spells (an address, a wildcard substitution or a
  // special target such as "sub:" is the sysop's business).
  auto checkTarget = [&](long line, std::string_view target) {
    long number = 0;
    if (!target.empty() && target.front() >= '0' && target.front() <= '9') {
      if (!targetNumber(target, &number) || !users.has(number))
        add(SynchronetProblemKind::NoSuchUser, line, "no user has the number " + std::string(target));
      return;
    }
    if (target.find_first_of("@:*!") != std::string_view::npos) return;
    if (platform::equalsIgnoringCase(target, "sysop") ||
        platform::equalsIgnoringCase(target, "postmaster"))
      return;
    if (users.numberOfName(target, &number) == UserLookup::None)
      add(SynchronetProblemKind::NoSuchUser, line, "no user is named " + std::string(target));
  };
  for (const SynchronetSysopLine& sysop : file.sysopLines) checkTarget(sysop.line, sysop.target);
  for (std::size_t i = 0; i < file.blockLines.size(); ++i) {
    SynchronetSysopLine line;
    if (parseRoutingLine(file.blockLines[i], line))
      checkTarget(file.blockLine + 1 + static_cast<long>(i), line.target);
  }

  for (const auto& [line, bytes] : file.longLines)
    add(SynchronetProblemKind::LongLine, line,
        std::to_string(bytes) + " bytes: the server reads a line's tail past 127 bytes as a "
                                "line of its own");
  return true;
}

}  // namespace velmo
