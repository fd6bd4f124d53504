// Runs one change of an alias file, for the tests that need several
// processes at once or a process killed in the middle of a change.
//
//   alias_tool add|remove|replace|set in|out FILE OWNER ALIAS [OLD]
//              [--start FILE] [--hwm FILE] [--limit N]
//
// "set" adds ALIAS in place of every line of OWNER (the outgoing alias).
// With --start it waits until that file exists, so that many processes can be
// released together. With --hwm it writes its peak memory (VmHWM, in KiB) to
// that file when done. With --limit an add is refused when OWNER already
// holds N lines. Exit status: 0 done, 2 name taken, 3 file unreadable,
// 4 rewrite failed, 5 the limit reached, 6 files busy, 64 usage.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "door/alias/alias_file.h"
#include "platform/exclusive_create.h"

using namespace velmo;

namespace {

// The peak resident size of this program image, from the kernel.
void writePeakMemory(const std::string& to) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) std::ofstream(to) << std::stol(line.substr(6)) << "\n";
}

int resultCode(AliasResult r) {
  switch (r) {
    case AliasResult::Done:
      return 0;
    case AliasResult::Used:
      return 2;
    case AliasResult::Full:
      return 5;
    case AliasResult::OpenFailed:
      return 3;
    case AliasResult::Busy:
      return 6;
    case AliasResult::WriteFailed:
      break;
  }
  return 4;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string start, hwm, limit;
  while (args.size() >= 2 && (args[args.size() - 2] == "--start" || args[args.size() - 2] == "--hwm" ||
                              args[args.size() - 2] == "--limit")) {
    const std::string& option = args[args.size() - 2];
    (option == "--start" ? start : option == "--hwm" ? hwm : limit) = args.back();
    args.resize(args.size() - 2);
  }
  if (args.size() < 5) {
    std::fprintf(stderr, "usage: alias_tool add|remove|replace|set in|out FILE OWNER ALIAS [OLD]\n");
    return 64;
  }
  AliasChange change;
  change.file = {args[2], args[1] == "in" ? AliasKind::In : AliasKind::Out};
  change.owner = args[3];
  const std::string& op = args[0];
  change.add = op == "add" || op == "replace" || op == "set";
  change.remove = op == "remove" || op == "replace";
  change.replaceOwned = op == "set";
  if (!limit.empty()) change.ownedLimit = std::atoi(limit.c_str());
  change.newAlias = change.add ? args[4] : "";
  change.oldAlias = op == "remove" ? args[4] : args.size() > 5 ? args[5] : "";
  while (!start.empty() && !platform::pathExists(start)) ::usleep(200);
  int rc = resultCode(changeAliasFile(change));
  if (!hwm.empty()) writePeakMemory(hwm);
  return rc;
}
