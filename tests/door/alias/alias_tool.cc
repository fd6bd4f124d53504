// Runs one change of the alias files, for the tests that need several
// processes at once or a process killed in the middle of a change.
//
//   alias_tool add|remove|replace|set in|out FILE OWNER ALIAS [OLD]
//              [--other FILE] [--start FILE] [--hwm FILE] [--limit N]
//
// FILE is the alias file of the kind given; the other alias file is
// ALIAS.OUT (or ALIAS.IN) beside it unless --other names it. Each verb is
// the operation a screen makes: "add in" adds an incoming alias, "add out"
// and "set out" put ALIAS in place of every line of OWNER in ALIAS.OUT (the
// outgoing alias), "remove" removes OWNER's line of ALIAS, "replace out" is
// the outgoing replacement and "replace in" removes OLD, then adds ALIAS.
// With --start it waits until that file exists, so that many processes can
// be released together. With --hwm it writes its peak memory (VmHWM, in
// KiB) to that file when done. With --limit an incoming add is refused when
// OWNER already holds N lines. Exit status: 0 done, 2 name refused, 3 file
// unreadable, 4 rewrite failed, 5 the limit reached, 6 files busy, 64 usage.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "door/alias/alias_ops.h"
#include "platform/exclusive_create.h"
#include "platform/paths.h"

using namespace velmo;

namespace {

// The peak resident size of this program image, from the kernel.
void writePeakMemory(const std::string& to) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) std::ofstream(to) << std::stol(line.substr(6)) << "\n";
}

int resultCode(const ChangeResult& r) {
  switch (r.outcome) {
    case Outcome::Done:
      return 0;
    case Outcome::Refused:
      return r.refusal == Refusal::Full ? 5 : 2;
    case Outcome::ReadFailed:
      return 3;
    case Outcome::Busy:
      return 6;
    case Outcome::WriteFailed:
      break;
  }
  return 4;
}

int usage() {
  std::fprintf(stderr, "usage: alias_tool add|remove|replace|set in|out FILE OWNER ALIAS [OLD]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string start, hwm, limit, other;
  auto isOption = [](const std::string& a) { return a == "--start" || a == "--hwm" || a == "--limit" || a == "--other"; };
  while (args.size() >= 2 && isOption(args[args.size() - 2])) {
    const std::string& option = args[args.size() - 2];
    (option == "--start" ? start : option == "--hwm" ? hwm : option == "--limit" ? limit : other) = args.back();
    args.resize(args.size() - 2);
  }
  if (args.size() < 5 || (args[1] != "in" && args[1] != "out")) return usage();
  const std::string& op = args[0];
  const AliasKind kind = args[1] == "in" ? AliasKind::In : AliasKind::Out;
  const std::string& file = args[2];
  if (other.empty()) other = platform::directoryOf(file) + (kind == AliasKind::In ? "/ALIAS.OUT" : "/ALIAS.IN");
  AliasStore store;
  store.aliasIn = kind == AliasKind::In ? file : other;
  store.aliasOut = kind == AliasKind::In ? other : file;
  const Caller caller{args[3], limit.empty() ? -1 : std::atoi(limit.c_str())};
  const std::string& alias = args[4];
  const std::string old = args.size() > 5 ? args[5] : "";
  while (!start.empty() && !platform::pathExists(start)) ::usleep(200);

  ChangeResult result;
  if (op == "remove") {
    result = removeOwn(store, caller, kind, alias);
  } else if (kind == AliasKind::Out && (op == "add" || op == "set" || op == "replace")) {
    // ALIAS.OUT holds one line of a caller's: every claim there replaces it.
    result = replaceOutgoing(store, caller, alias);
  } else if (op == "add") {
    result = addIncoming(store, caller, alias);
  } else if (op == "replace") {
    result = removeOwn(store, caller, kind, old);
    if (result.outcome == Outcome::Done) result = addIncoming(store, caller, alias);
  } else {
    return usage();
  }
  const int rc = resultCode(result);
  if (!hwm.empty()) writePeakMemory(hwm);
  return rc;
}
