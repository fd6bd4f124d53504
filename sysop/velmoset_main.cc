// velmoset: the door's setup utility, run by the system operator, and the
// sysop's command-line tools.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "door/alias/role_names.h"
#include "door/alias/trash_can.h"
#include "platform/cleanup.h"
#include "setup/flow.h"
#include "sysop/board_check.h"
#include "sysop/exit_status.h"
#include "sysop/moderation.h"

using namespace velmo;

namespace {

constexpr const char* kUsage =
    "usage: velmoset [CONFIG]                the setup questions (CONFIG is asked for when not given)\n"
    "       velmoset --check CONFIG [--json] check a board; changes nothing\n"
    "       velmoset --list CONFIG [--json]  every alias, its file, line and owner\n"
    "       velmoset --remove NAME CONFIG    remove the alias NAME, whoever holds it\n"
    "       velmoset --retire NAME CONFIG    remove NAME and add it to TRASH.CAN\n"
    "       velmoset --postfix CONFIG        rebuild the mail system's tables from the alias files\n"
    "       velmoset --help | --version\n"
    "Options may stand in any order; the word after --remove and --retire is\n"
    "their NAME, and \"--\" ends the options.\n";

int usageError(const std::string& why) {
  std::fprintf(stderr, "velmoset: %s\n%s", why.c_str(), kUsage);
  return kStatusUsage;
}

int runCheckCommand(const SysopCommand& command) { return runCheck(command.config, command.form); }

// One command: its option, whether a NAME follows it, whether it takes
// --json, what runs it.
struct Command {
  std::string_view option;
  bool takesName, takesJson;
  int (*run)(const SysopCommand& command);
};

constexpr Command kCommands[] = {
    {"--check", false, true, runCheckCommand}, {"--list", false, true, runList},
    {"--remove", true, false, runRemove},      {"--retire", true, false, runRetire},
    {"--postfix", false, false, runPostfix},
};

// The command line read: options anywhere, the one command among them, and
// the words that are no option.
struct CommandLine {
  const Command* command = nullptr;
  std::string_view info;  ///< "--help" or "--version"
  std::string name;
  bool json = false;
  std::vector<std::string> words;
};

// Reads argv into `line`; a usage error's text otherwise.
std::string readCommandLine(int argc, char** argv, CommandLine& line) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.words.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--json") {
      line.json = true;
      continue;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands)
      if (arg == c.option) command = &c;
    if (!command && arg != "--help" && arg != "--version") return "unknown option " + std::string(arg);
    if (line.command || !line.info.empty()) {
      const std::string_view chosen = line.command ? line.command->option : line.info;
      return "one command at a time: " + std::string(chosen) + " and " + std::string(arg);
    }
    if (!command) {
      line.info = arg;
      continue;
    }
    line.command = command;
    if (command->takesName) {
      if (i + 1 == argc) return "wrong number of arguments";
      line.name = argv[++i];
    }
  }
  if (line.json && !(line.command && line.command->takesJson)) return "--json goes with --check or --list";
  if (!line.info.empty() && !line.words.empty()) return "wrong number of arguments";
  if (line.command && line.words.size() != 1) return "wrong number of arguments";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: from here on every way out deletes our lock files and puts
  // the terminal back.
  platform::installCleanup();
  CommandLine line;
  if (const std::string why = readCommandLine(argc, argv, line); !why.empty()) return usageError(why);
  if (line.info == "--version") {
    std::puts("velmoset (VELMORA) 2.00");
    return kStatusDone;
  }
  if (line.info == "--help") {
    std::fputs(kUsage, stdout);
    std::puts("See velmoset(1).");
    return kStatusDone;
  }
  if (line.command)
    return line.command->run({line.words[0], line.name, line.json ? ReportForm::Json : ReportForm::Text});
  // The setup draws on a terminal: on a pipe or a file its screen would be
  // nothing but escapes.
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "velmoset: the setup questions need a terminal on standard input and output; "
                 "scripts use --check, --list, --remove, --retire or --postfix (velmoset --help)\n");
    return kStatusFault;
  }
  // The setup may not know the door; the door's own list and file name are
  // handed to it, so that both keep to one list of role names.
  setup::TrashCanOffer trashCan{kTrashCanName, {}};
  for (std::string_view name : roleNames()) trashCan.names.emplace_back(name);
  // The setup takes the words that are no option (asking when there is not
  // exactly one), as if they were all it was given.
  std::vector<char*> setupArgs{argv[0]};
  for (std::string& word : line.words) setupArgs.push_back(word.data());
  setupArgs.push_back(nullptr);
  return setup::runSetup(static_cast<int>(setupArgs.size() - 1), setupArgs.data(), trashCan);
}
