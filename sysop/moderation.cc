#include "sysop/moderation.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "door/alias/alias_file.h"
#include "door/alias/alias_ops.h"
#include "door/alias/rulebook.h"
#include "door/alias/trash_can.h"
#include "door/core/change_log.h"
#include "door/mail/mail_maps.h"
#include "door/mail/mail_tables.h"
#include "kit/session/kit_log.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/dos_text.h"
#include "platform/printable.h"
#include "platform/sleep.h"
#include "sysop/board_check.h"
#include "sysop/exit_status.h"
#include "sysop/json_text.h"

using namespace velmo;

namespace {

// One alias line as the door and the gateway see it.
struct ListedAlias {
  const std::string* file;
  AliasKind kind;
  int line;
  std::string alias, owner;
};

// Every line of one file that is not blank, in file order. In ALIAS.IN a
// line without a comma is an alias of its own (the gateway may read it so,
// and the door keeps the name from others) with no owner; in ALIAS.OUT it is
// an owner with no alias. Both are the board's problems, and listed as such.
platform::Status listFile(const std::string& path, AliasKind kind, std::vector<ListedAlias>& out) {
  platform::DosLineReader reader;
  platform::Status st = reader.open(path);
  if (st != platform::Status::Ok) return st;
  std::string_view line;
  for (int number = 1; reader.next(line); ++number) {
    if (platform::trimBlanks(line).empty()) continue;
    std::string_view alias, user;
    if (!splitAliasLine(line, kind, alias, user)) {
      alias = aliasField(line, kind);
      user = kind == AliasKind::Out ? platform::trimBlanks(line) : std::string_view();
    }
    out.push_back({&path, kind, number, std::string(alias), std::string(user)});
  }
  return reader.failed() ? platform::Status::Error : platform::Status::Ok;
}

// What is wrong with a listed line, in the sysop's words; empty when nothing.
std::string listedProblem(const ListedAlias& a) {
  if (a.alias.empty()) return "no alias";
  if (a.owner.empty()) return "no owner";
  return {};
}

void printError(const std::string& text) { std::fprintf(stderr, "velmoset: %s\n", platform::printable(text).c_str()); }

bool openBoard(const std::string& config, BoardFiles& board) {
  std::string err;
  // The door starts in its configuration's directory: relative paths of the
  // configuration are taken from there, wherever the sysop runs this.
  if (readBoardFiles(config, boardDirectoryOf(config), board, &err)) return true;
  printError(err);
  return false;
}

// Who runs the sysop's commands, for the log: the user's login name.
std::string sysopLogin() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  return "uid" + std::to_string(::geteuid());
}

// One line in the board's log, with the kit's time stamp, beside the lines
// of the doors on every node. A board without a log is left without one.
void logChange(const BoardFiles& board, ChangeLogEntry entry) {
  if (board.logFile.empty()) return;
  entry.node = "sysop";
  entry.caller = sysopLogin();
  if (kit::appendLogLine(board.logFile, platform::realClock(), changeLogLine(entry)) == 0)
    printError(board.logFile + ": the log cannot be written");
}

// A name the sysop may give: something a line can hold as one field.
bool usableName(const std::string& name) {
  return !name.empty() && name.find_first_of(",\r\n\x1a") == std::string::npos &&
         platform::trimBlanks(name).size() == name.size();
}

std::string lines(int n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// The board's alias store as the sysop's commands reach it: they have no
// caller to serve, so a lock is waited for with a plain sleep.
AliasStore storeOf(const BoardFiles& board) {
  AliasStore store;
  store.aliasIn = board.aliasIn;
  store.aliasOut = board.aliasOut;
  store.trashCan = board.trashCan;
  return store;
}

// What the sysop's removal did in each file.
struct Removal {
  Outcome outcome = Outcome::Done;
  int removedIn = 0, removedOut = 0;
  std::string what;  ///< "FILE (N lines) and FILE (N line)"
  LineChanges changes;  ///< the lines removed, for the mail tables
  int removed() const { return removedIn + removedOut; }
};

// Why a removal stopped, in the sysop's words.
std::string removalFault(const BoardFiles& board, Outcome outcome) {
  switch (outcome) {
    case Outcome::Busy: return board.aliasIn + ", " + board.aliasOut + ": busy (another program holds a lock)";
    case Outcome::ReadFailed: return board.aliasIn + " or " + board.aliasOut + ": cannot be read";
    default: return board.aliasIn + " or " + board.aliasOut + ": cannot be rewritten";
  }
}

// Removes `name` from both alias files, adding to `removal` what went, also
// when it stopped halfway; false on an error (told on standard error, with
// what was removed before it stopped).
bool removeEverywhere(const BoardFiles& board, const std::string& name, Removal& removal) {
  // Decided on the files as read under their locks; a file that does not
  // hold the name is left as it is. A file rewritten before a fault keeps
  // its change.
  const RemovedEverywhere done = velmo::removeEverywhere(storeOf(board), name);
  removal.outcome = done.outcome;
  removal.removedIn += done.removedIn;
  removal.removedOut += done.removedOut;
  removal.changes.append(done.changes);
  removal.what.clear();
  for (auto [path, n] : {std::pair{&board.aliasIn, removal.removedIn}, std::pair{&board.aliasOut, removal.removedOut}}) {
    if (n == 0) continue;
    removal.what += std::string(removal.what.empty() ? "" : " and ") + *path + " (" + lines(n) + ")";
  }
  if (done.outcome == Outcome::Done) return true;
  if (removal.removed() == 0)
    printError(removalFault(board, done.outcome) + "; nothing changed");
  else
    printError(removalFault(board, done.outcome) + "; removed from " + removal.what + ", but the removal of " +
               name + " did not finish");
  return false;
}

// The removal's line for each alias file: done where lines went (also when
// a later step failed), how it failed where none did, else unchanged.
void logRemoval(const BoardFiles& board, const std::string& name, const Removal& removal) {
  for (auto [path, n] : {std::pair{&board.aliasIn, removal.removedIn}, std::pair{&board.aliasOut, removal.removedOut}}) {
    ChangeLogEntry entry;
    entry.file = *path;
    entry.alias = name;
    entry.action = ChangeAction::Remove;
    if (n > 0)
      entry.end = ChangeEnd::Done;
    else
      entry.end = removal.outcome == Outcome::Done ? ChangeEnd::NoChange : changeEndOf(removal.outcome);
    logChange(board, std::move(entry));
  }
}

// The board's mail settings with what the compilers say going to standard
// output.
MailMapSettings printingMailSettings(const BoardFiles& board) {
  MailMapSettings mail = board.mail;
  mail.log = [](std::string_view line) { std::printf("%s\n", platform::printable(line).c_str()); };
  return mail;
}

// What a rebuild or an update of the tables did, or why it failed (told,
// after `failed`); false when it failed.
bool printTablesResult(bool kept, const MailTablesReport& report, const std::string& failed) {
  if (!kept) {
    printError(failed);
    return false;
  }
  std::printf("%s\n", platform::printable(report.describe()).c_str());
  return true;
}

// Rebuilds the board's mail tables, when it keeps them, with what the
// compilers say on standard output. False (told) when the rebuild failed.
bool rebuildTables(const BoardFiles& board) {
  MailTablesReport report;
  std::string err;
  const bool kept = rebuildMailTables(printingMailSettings(board), &report, &err);
  return printTablesResult(kept, report, "the mail tables are not rebuilt: " + err);
}

// Brings the board's mail tables in step with a removal, when it keeps
// them, with what the compilers say on standard output. False (told) when
// the update failed; the removal stands.
bool updateTables(const BoardFiles& board, const LineChanges& changes) {
  MailTablesReport report;
  std::string err;
  const bool kept = updateMailTables(printingMailSettings(board), changes, &report, &err);
  return printTablesResult(kept, report,
                           "the mail tables are not in step: " + err + " (velmoset --postfix rebuilds them)");
}

// The NAME CONFIG of --remove and --retire: a usable name and a board that
// can be read. Otherwise the status to end with (told).
std::optional<int> openNameAndBoard(const SysopCommand& command, BoardFiles& board) {
  if (!usableName(command.name)) {
    printError("not a name an alias line can hold: \"" + command.name + "\"");
    return kStatusUsage;
  }
  if (!openBoard(command.config, board)) return kStatusFault;
  return std::nullopt;
}

void printListed(const std::vector<ListedAlias>& all, ReportForm form) {
  if (form == ReportForm::Json) {
    std::printf("[");
    for (std::size_t i = 0; i < all.size(); ++i) {
      const ListedAlias& a = all[i];
      const std::string problem = listedProblem(a);
      std::printf("%s\n  {\"file\": %s, \"kind\": \"%s\", \"line\": %d, \"alias\": %s, \"owner\": %s, \"problem\": %s}",
                  i ? "," : "", jsonText(*a.file).c_str(), a.kind == AliasKind::In ? "in" : "out", a.line,
                  jsonText(a.alias).c_str(), jsonText(a.owner).c_str(),
                  problem.empty() ? "null" : jsonText(problem).c_str());
    }
    std::printf("%s]\n", all.empty() ? "" : "\n");
    return;
  }
  for (const ListedAlias& a : all)
    std::printf("%s line %d: %s (%s)\n", platform::printable(*a.file).c_str(), a.line,
                a.alias.empty() ? "(no alias)" : platform::printable(a.alias).c_str(),
                a.owner.empty() ? "no owner" : platform::printable(a.owner).c_str());
}

}  // namespace

int runPostfix(const SysopCommand& command) {
  BoardFiles board;
  if (!openBoard(command.config, board)) return kStatusFault;
  if (!mailTablesKept(board.mail)) {
    printError(command.config + ": no PostfixMaps or SynchronetDir line: the board keeps no mail tables");
    return kStatusFault;
  }
  return rebuildTables(board) ? kStatusDone : kStatusFault;
}

int runList(const SysopCommand& command) {
  BoardFiles board;
  if (!openBoard(command.config, board)) return kStatusFault;
  std::vector<ListedAlias> all;
  for (auto [path, kind] : {std::pair{&board.aliasIn, AliasKind::In}, std::pair{&board.aliasOut, AliasKind::Out}}) {
    if (listFile(*path, kind, all) != platform::Status::Ok) {
      printError(*path + ": cannot be read");
      return kStatusFault;
    }
  }
  printListed(all, command.form);
  return kStatusDone;
}

int runRemove(const SysopCommand& command) {
  const std::string& given = command.name;
  BoardFiles board;
  if (const std::optional<int> status = openNameAndBoard(command, board)) return *status;
  // What a caller holds is the form a caller's typing takes (an address cut
  // at its "@", blanks as periods); a hand-edited line may hold the name just
  // as the sysop gives it. Both go.
  const std::string name = sysopNameForm(given);
  Removal removal;
  const bool done = (platform::equalsIgnoringCase(name, given) || removeEverywhere(board, given, removal)) &&
                    removeEverywhere(board, name, removal);
  logRemoval(board, given, removal);
  if (done && removal.removed() == 0) {
    std::printf("%s: held by nobody; nothing changed\n", platform::printable(given).c_str());
    return kStatusUnchanged;
  }
  if (done)
    std::printf("removed %s from %s\n", platform::printable(given).c_str(), platform::printable(removal.what).c_str());
  // The change stands whatever the tables do, and so do the lines a
  // removal took before it stopped: the tables follow what went. A failed
  // update is told.
  if (removal.removed() > 0 && mailTablesKept(board.mail)) updateTables(board, removal.changes);
  return done ? kStatusDone : kStatusFault;
}

int runRetire(const SysopCommand& command) {
  BoardFiles board;
  if (const std::optional<int> status = openNameAndBoard(command, board)) return *status;
  // Retired as a caller would type it, so that the caller is refused: the
  // door compares the name in its stored form.
  const std::string name = sysopNameForm(command.name);
  if (nameRefusal(name, false) == Refusal::NameRule) {
    printError(refusalText(Refusal::NameRule, name) + ": no caller can ever hold it; nothing retired");
    return kStatusUsage;
  }
  // Retired first: from then on no door lets anybody take the name, so it
  // cannot be claimed again between the removal and the retirement.
  std::string err;
  RetireResult retired = retireName(board.trashCan, name, [](int ms) { platform::sleepMs(ms); }, &err);
  ChangeLogEntry entry;
  entry.file = board.trashCan;
  entry.alias = name;
  entry.action = ChangeAction::Retire;
  entry.end = retired == RetireResult::Added    ? ChangeEnd::Done
              : retired == RetireResult::Failed ? ChangeEnd::Failed
                                                : ChangeEnd::NoChange;
  logChange(board, entry);
  if (retired == RetireResult::Failed) {
    printError(err);
    return kStatusFault;
  }
  Removal removal;
  const bool removedAll = removeEverywhere(board, name, removal);
  logRemoval(board, name, removal);
  if (!removedAll) {
    // What went before the fault stands; the tables follow it.
    if (removal.removed() > 0 && mailTablesKept(board.mail)) updateTables(board, removal.changes);
    return kStatusFault;
  }
  // The name as given, and the form it was retired in when that differs
  // beyond letter case.
  const std::string& given = command.name;
  const std::string shown = platform::equalsIgnoringCase(given, name)
                                ? platform::printable(given)
                                : platform::printable(name + " (for \"" + given + "\")");
  if (retired == RetireResult::AlreadyThere && removal.removed() == 0) {
    std::printf("%s: already retired and held by nobody; nothing changed\n", shown.c_str());
    return kStatusUnchanged;
  }
  std::string done = retired == RetireResult::Added ? "added to " + board.trashCan : "already in " + board.trashCan;
  if (removal.removed() > 0) done += ", removed from " + removal.what;
  std::printf("retired %s: %s\n", shown.c_str(), platform::printable(done).c_str());
  if (removal.removed() > 0 && mailTablesKept(board.mail)) updateTables(board, removal.changes);
  return kStatusDone;
}
