#include "sysop/moderation.h"

#include <cstdio>
#include <string_view>

#include "door/alias/alias_file.h"
#include "door/alias/alias_ops.h"
#include "door/alias/rulebook.h"
#include "door/alias/trash_can.h"
#include "door/mail/mail_maps.h"
#include "platform/ascii.h"
#include "platform/dos_text.h"
#include "platform/printable.h"
#include "sysop/board_check.h"

using namespace velmo;

namespace {

// One alias as the door and the gateway see it.
struct ListedAlias {
  const std::string* file;
  int line;
  std::string alias, owner;
};

// Every alias line of one file, in file order. In ALIAS.IN a line without a
// comma is an alias of its own (the gateway may read it so, and the door
// keeps the name from others); in ALIAS.OUT it is no alias at all.
platform::Status listFile(const std::string& path, AliasKind kind, std::vector<ListedAlias>& out) {
  platform::DosLineReader reader;
  platform::Status st = reader.open(path);
  if (st != platform::Status::Ok) return st;
  std::string_view line;
  for (int number = 1; reader.next(line); ++number) {
    // The owner is the user field, empty for a line without a comma.
    std::string_view splitAlias, user;
    splitAliasLine(line, kind, splitAlias, user);
    const std::string_view alias = aliasField(line, kind);
    if (alias.empty()) continue;
    out.push_back({&path, number, std::string(alias), std::string(user)});
  }
  return reader.failed() ? platform::Status::Error : platform::Status::Ok;
}

// A JSON string: ASCII only, every control and every byte of 128 and up as
// \u00XX (the files' bytes are not UTF-8 text).
std::string jsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "\"";
}

void printError(const std::string& text) { std::fprintf(stderr, "velmoset: %s\n", platform::printable(text).c_str()); }

bool openBoard(const std::string& config, BoardFiles& board) {
  std::string err;
  if (readBoardFiles(config, "", board, &err)) return true;
  printError(err);
  return false;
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

// Removes `name` from both alias files. Fills `what` with what was done;
// false on an error (told on standard error).
bool removeEverywhere(const BoardFiles& board, const std::string& name, std::string& what, int& removed) {
  // Decided on the files as read under their locks; a file that does not
  // hold the name is left as it is.
  const RemovedEverywhere done = velmo::removeEverywhere(storeOf(board), name);
  switch (done.outcome) {
    case Outcome::Done:
      break;
    case Outcome::Busy:
      printError(board.aliasIn + ", " + board.aliasOut + ": busy (another program holds a lock); nothing changed");
      return false;
    case Outcome::ReadFailed:
      printError(board.aliasIn + " or " + board.aliasOut + ": cannot be read; nothing changed");
      return false;
    default:
      printError(board.aliasIn + " or " + board.aliasOut + ": cannot be rewritten; it is as it was");
      return false;
  }
  removed += done.removedIn + done.removedOut;
  for (auto [path, n] : {std::pair{&board.aliasIn, done.removedIn}, std::pair{&board.aliasOut, done.removedOut}}) {
    if (n == 0) continue;
    what += std::string(what.empty() ? "" : " and ") + *path + " (" + lines(n) + ")";
  }
  return true;
}

// Rebuilds the board's mail tables, when it keeps them, with what the
// compiler says on standard output. False (told) when the rebuild failed.
bool rebuildTables(const BoardFiles& board) {
  MailMapSettings mail = board.mail;
  mail.log = [](std::string_view line) { std::printf("%s\n", platform::printable(line).c_str()); };
  MailMapReport report;
  std::string err;
  if (rebuildMailMaps(mail, &report, &err)) {
    std::printf("mail tables rebuilt in %s: %ld virtual, %ld sender_canonical\n",
                platform::printable(mail.mapsDir).c_str(), report.virtualLines, report.canonicalLines);
    return true;
  }
  printError("the mail tables in " + mail.mapsDir + " are not rebuilt: " + err);
  return false;
}

// The NAME CONFIG of --remove and --retire: a usable name and a board that
// can be read. False (told) otherwise.
bool openNameAndBoard(const std::vector<std::string>& args, BoardFiles& board) {
  if (!usableName(args[0])) {
    printError("not a name an alias line can hold: \"" + args[0] + "\"");
    return false;
  }
  return openBoard(args[1], board);
}

}  // namespace

int runPostfix(const std::vector<std::string>& args) {
  BoardFiles board;
  if (!openBoard(args[0], board)) return 1;
  if (board.mail.mapsDir.empty()) {
    printError(args[0] + ": no PostfixMaps line: the board keeps no mail tables");
    return 1;
  }
  return rebuildTables(board) ? 0 : 1;
}

int runList(const std::vector<std::string>& args) {
  const bool json = args.size() == 2 && args[1] == "--json";
  BoardFiles board;
  if (!openBoard(args[0], board)) return kModerationError;
  std::vector<ListedAlias> all;
  for (auto [path, kind] : {std::pair{&board.aliasIn, AliasKind::In}, std::pair{&board.aliasOut, AliasKind::Out}}) {
    if (listFile(*path, kind, all) != platform::Status::Ok) {
      printError(*path + ": cannot be read");
      return kModerationError;
    }
  }
  if (json) {
    std::printf("[");
    for (std::size_t i = 0; i < all.size(); ++i)
      std::printf("%s\n  {\"file\": %s, \"line\": %d, \"alias\": %s, \"owner\": %s}", i ? "," : "",
                  jsonString(*all[i].file).c_str(), all[i].line, jsonString(all[i].alias).c_str(),
                  jsonString(all[i].owner).c_str());
    std::printf("%s]\n", all.empty() ? "" : "\n");
  } else {
    for (const ListedAlias& a : all)
      std::printf("%s line %d: %s (%s)\n", platform::printable(*a.file).c_str(), a.line,
                  platform::printable(a.alias).c_str(),
                  a.owner.empty() ? "no owner" : platform::printable(a.owner).c_str());
  }
  return all.empty() ? kModerationNotFound : kModerationDone;
}

int runRemove(const std::vector<std::string>& args) {
  const std::string& given = args[0];
  BoardFiles board;
  if (!openNameAndBoard(args, board)) return kModerationError;
  // What a caller holds is the form a caller's typing takes (an address cut
  // at its "@", blanks as periods); a hand-edited line may hold the name just
  // as the sysop gives it. Both go.
  const std::string name = sysopNameForm(given);
  std::string what;
  int removed = 0;
  if (!platform::equalsIgnoringCase(name, given) && !removeEverywhere(board, given, what, removed))
    return kModerationError;
  if (!removeEverywhere(board, name, what, removed)) return kModerationError;
  if (removed == 0) {
    std::printf("%s: held by nobody; nothing changed\n", platform::printable(given).c_str());
    return kModerationNotFound;
  }
  std::printf("removed %s from %s\n", platform::printable(given).c_str(), platform::printable(what).c_str());
  // The change stands whatever the tables do; a failed rebuild is told.
  if (!board.mail.mapsDir.empty()) rebuildTables(board);
  return kModerationDone;
}

int runRetire(const std::vector<std::string>& args) {
  BoardFiles board;
  if (!openNameAndBoard(args, board)) return kModerationError;
  // Retired as a caller would type it, so that the caller is refused: the
  // door compares the name in its stored form.
  const std::string name = sysopNameForm(args[0]);
  if (nameRefusal(name, false) == Refusal::NameRule) {
    printError(refusalText(Refusal::NameRule, name) + ": no caller can ever hold it; nothing retired");
    return kModerationError;
  }
  // Retired first: from then on no door lets anybody take the name, so it
  // cannot be claimed again between the removal and the retirement.
  std::string err;
  RetireResult retired = retireName(board.trashCan, name, [](int ms) { platform::sleepMs(ms); }, &err);
  if (retired == RetireResult::Failed) {
    printError(err);
    return kModerationError;
  }
  std::string what;
  int removed = 0;
  if (!removeEverywhere(board, name, what, removed)) return kModerationError;
  // The name as given, and the form it was retired in when that differs
  // beyond letter case.
  const std::string& given = args[0];
  const std::string shown = platform::equalsIgnoringCase(given, name)
                                ? platform::printable(given)
                                : platform::printable(name + " (for \"" + given + "\")");
  if (retired == RetireResult::AlreadyThere && removed == 0) {
    std::printf("%s: already retired and held by nobody; nothing changed\n", shown.c_str());
    return kModerationNotFound;
  }
  std::string done = retired == RetireResult::Added ? "added to " + board.trashCan : "already in " + board.trashCan;
  if (removed > 0) done += ", removed from " + what;
  std::printf("retired %s: %s\n", shown.c_str(), platform::printable(done).c_str());
  if (removed > 0 && !board.mail.mapsDir.empty()) rebuildTables(board);
  return kModerationDone;
}
