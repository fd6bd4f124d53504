// velmoset: the door's setup utility, run by the system operator, and the
// sysop's command-line tools.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "door/alias/role_names.h"
#include "door/alias/trash_can.h"
#include "platform/cleanup.h"
#include "setup/flow.h"
#include "sysop/board_check.h"
#include "sysop/moderation.h"

using namespace velmo;

namespace {

constexpr const char* kUsage =
    "usage: velmoset [CONFIG]                the setup questions (CONFIG is asked for when not given)\n"
    "       velmoset --check CONFIG          check a board; changes nothing\n"
    "       velmoset --list CONFIG [--json]  every alias, its file, line and owner\n"
    "       velmoset --remove NAME CONFIG    remove the alias NAME, whoever holds it\n"
    "       velmoset --retire NAME CONFIG    remove NAME and add it to TRASH.CAN\n"
    "       velmoset --postfix CONFIG        rebuild the mail system's tables from the alias files\n"
    "       velmoset --help | --version\n";

// The exit status of a command line that cannot be carried out.
constexpr int kUsageStatus = 2;

int usageError(const char* why) {
  std::fprintf(stderr, "velmoset: %s\n%s", why, kUsage);
  return kUsageStatus;
}

// One command: its option, how many words follow it (a range), what runs it.
struct Command {
  const char* option;
  std::size_t minArgs, maxArgs;
  int (*run)(const std::vector<std::string>& args);
};

int runCheckCommand(const std::vector<std::string>& args) { return runCheck(args[0]); }

constexpr Command kCommands[] = {
    {"--check", 1, 1, runCheckCommand},
    {"--list", 1, 2, runList},
    {"--remove", 2, 2, runRemove},
    {"--retire", 2, 2, runRetire},
    {"--postfix", 1, 1, runPostfix},
};

}  // namespace

int main(int argc, char** argv) {
  // First of all: from here on every way out deletes our lock files and puts
  // the terminal back.
  platform::installCleanup();
  if (argc >= 2 && argv[1][0] == '-' && argv[1][1] != '\0') {
    const std::string option = argv[1];
    if (option == "--version" && argc == 2) {
      std::puts("velmoset (VELMORA) 2.00");
      return 0;
    }
    if (option == "--help" && argc == 2) {
      std::fputs(kUsage, stdout);
      std::puts("See velmoset(1).");
      return 0;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
      if (option != c.option) continue;
      if (args.size() < c.minArgs || args.size() > c.maxArgs) return usageError("wrong number of arguments");
      if (option == "--list" && args.size() == 2 && args[1] != "--json") return usageError("unknown option");
      return c.run(args);
    }
    return usageError(("unknown option " + option).c_str());
  }
  // The setup may not know the door; the door's own list and file name are
  // handed to it, so that both keep to one list of role names.
  setup::TrashCanOffer trashCan{kTrashCanName, {}};
  for (std::string_view name : roleNames()) trashCan.names.emplace_back(name);
  return setup::runSetup(argc, argv, trashCan);
}
