#include "door/app/startup.h"

#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "door/app/program_state.h"
#include "door/screens/caller_entries.h"
#include "door/core/door_state.h"
#include "door/core/door_config.h"
#include "platform/lock_file.h"
#include "door/mail/mail_maps.h"
#include "door/mail/mail_tables.h"
#include "door/app/main_screen.h"
#include "kit/door_kit.h"
#include "kit/transport/transport.h"
#include "platform/ascii.h"
#include "platform/descriptor_io.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace velmo {

namespace {

// The kit's caller-name setting holds this many characters.
constexpr std::size_t kMaxLocalName = 35;

// The PC console shows byte 4 as a diamond; a UTF-8 terminal would show
// nothing for it, so the sysop's console gets the diamond itself there.
void writeConsole(const std::string& text) {
  std::string out = text;
  if (::isatty(1) && kit::localeIsUtf8()) {
    for (std::size_t at = out.find('\x04'); at != std::string::npos; at = out.find('\x04', at))
      out.replace(at, 1, "\u2666");
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

bool isLocalWord(const std::string& arg) { return platform::equalsIgnoringCase(arg, "LOCAL"); }

// The line typed at the console, read a byte at a time so that nothing after
// its line end is taken from the terminal before the kit starts.
std::string readConsoleLine() {
  std::string line;
  char c;
  for (;;) {
    const ssize_t n = platform::readSome(0, &c, 1);
    if (n <= 0 || c == '\n') break;
    if (c != '\r') line += c;
  }
  if (line.size() > kMaxLocalName) line.resize(kMaxLocalName);
  return line;
}

// The IRQ argument: leading blanks, an optional sign, digits; only the low
// eight bits count, so the number is kept modulo 256 while it is read.
int irqFromArgument(const std::string& arg) {
  return platform::readLeadingIntWrapped8(arg, platform::NumberLead::Blanks);
}

void printUsage(const char* program) {
  writeConsole("\n\rYou must specify a configuration file as the argument!");
  writeConsole(std::string("\n\rIE.   ") + (program ? program : "velmo") + " DOOR.CFG\n\r");
  writeConsole("\n\rYou may also add the keyword LOCAL after the configuration file");
  writeConsole("\n\rargument to run in local mode, or and integer for a nonstandard IRQ.");
}

// Ends the run on a configuration the door cannot work with, with errorlevel
// 0 as boards have always met it. The message is for the sysop's console,
// and stays in the log (when the file names one) after the board has
// cleared the screen; the caller is left connected.
[[noreturn]] void refuseConfiguration(const DoorState& door, const std::string& message) {
  door.kit->consoleMessage(message);
  door.kit->setEndReason(message);
  door.kit->exitDoor(0, false);
}

}  // namespace

Arguments checkArguments(ProgramState& program, int argc, char** argv) {
  DoorState& door = program.door;
  kit::KitSettings& s = door.kit->settings();
  // The two options of the sysop's manual page; no board names its
  // configuration file like this.
  if (argc > 1 && std::string(argv[1]) == "--version") {
    writeConsole("velmo (VELMORA) 2.00\n");
    return Arguments::Told;
  }
  if (argc > 1 && std::string(argv[1]) == "--help") {
    printUsage(argv[0]);
    writeConsole("\nSee velmo(1).\n");
    return Arguments::Told;
  }
  if (argc > 2 && isLocalWord(argv[2])) {
    s.localMode = true;
    writeConsole("\n\x04Running The Door in Local Mode");
    writeConsole("\n\x04What is your name (First and Last) -> ");
    s.userName = readConsoleLine();
  }
  s.useConfigFile = true;
  // The mail tables' keywords are the program's; the door never sees them.
  s.keywordHandler = [&program, doorKeyword = keywordHandlerFor(door.config)](
                         const std::string& keyword, const std::string& value, kit::Config& config) {
    if (!mailMapKeyword(program.mail, keyword, value)) doorKeyword(keyword, value, config);
  };
  // A missing or incomplete configuration is told before any drop file is
  // looked for: a mistyped file name must not read as a board fault.
  s.configurationRead = [&door](bool) {
    if (std::string problem = configurationProblem(door.config); !problem.empty())
      refuseConfiguration(door, problem);
  };
  if (argc < 2) {
    printUsage(argc > 0 ? argv[0] : nullptr);
    return Arguments::Told;
  }
  s.configFileName = argv[1];
  door.config.configName = argv[1];
  if (argc > 2) s.serialIrq = irqFromArgument(argv[2]);
  return Arguments::Run;
}

void readTerminalType(DoorState& door) { door.callerAnsi = door.kit->settings().userAnsi; }

void keepMailTablesInStep(ProgramState& program) {
  MailMapSettings& mail = program.mail;
  if (!mailTablesKept(mail)) return;
  DoorState& door = program.door;
  setMailMapBoard(mail, door.config, door.aliasInPath, door.aliasOutPath);
  kit::Session* session = door.kit;
  mail.log = [session](std::string_view line) { session->log(line); };
  // The caller is told "done" only after this has run, so mail to a new
  // alias is routed the moment the caller hears of it. A failed update
  // leaves the alias change as it is and the caller's screens unchanged:
  // the sysop finds the compiler's own words in the log, velmoset --check
  // says so too, and the next change or velmoset --postfix repairs it.
  // The board's own mail server routes its users' names before any alias:
  // none may become one.
  if (!mail.synchronetDir.empty())
    door.nameTakenElsewhere = [&mail](const std::string& name, std::string& note) {
      std::string err;
      const NameCollision collision = synchronetNameCollides(mail, name, &err);
      if (collision == NameCollision::None) return false;
      note = name + ": " + collisionText(collision);
      // Nothing is certain: the name is not given out, and the log says why.
      if (collision == NameCollision::Unreadable) note += " (" + err + ")";
      return true;
    };
  door.afterChange = [&mail, session](const LineChanges& changes) {
    MailTablesReport report;
    std::string err;
    if (!updateMailTables(mail, changes, &report, &err))
      session->log("the mail tables were not brought in step: " + err);
    else
      session->log(report.describe());
  };
}

int runDoor(ProgramState& program, int argc, char** argv) {
  DoorState& door = program.door;
  if (checkArguments(program, argc, argv) == Arguments::Told) return 0;
  door.kit->settings().programName = kProgramTitle;
  // Nodes starting at the same moment read the file one after the other; the
  // session is not running yet, so the wait is a plain sleep. The kit may change
  // to DoorDir while it starts, so the lock is named from where we are now.
  const std::string configLock = platform::absolutePath(door.config.configName);
  // The door only reads the file: when a live node (velmoset writing it)
  // keeps it busy through all the waits, the door reads it as it stands
  // rather than turn the caller away.
  door.lockTimes = platform::lockTimesOfSecond(kit::secondMs());
  const platform::LockResult configLocked = platform::lockFile(
      configLock, [](int ms) { platform::sleepMs(std::int64_t{ms} * kit::secondMs() / 1000); }, door.lockTimes);
  door.kit->init();
  if (configLocked != platform::LockResult::Busy) platform::unlockFile(configLock);
  // From now on a lock is waited for with the caller served.
  kit::Session& session = *door.kit;
  door.lockWait = [&session](int ms) { session.waitMs(std::int64_t{ms} * kit::secondMs() / 1000); };
  program.mail.wait = door.lockWait;
  program.mail.times = door.lockTimes;
  // Every address holds an "@" that must print as it is.
  door.kit->settings().atEscape = false;
  // (An empty name typed in local mode has become the sysop's in the kit.)
  door.aliasInPath = aliasInPath(door.config);
  door.aliasOutPath = aliasOutPath(door.config);
  keepMailTablesInStep(program);
  loadCallerEntries(door);
  if (!door.endStatus) {
    readTerminalType(door);
    showMainScreen(door);
  }
  // The screens have told the caller why when they end the door early.
  if (door.endStatus) door.kit->exitDoor(*door.endStatus, false);
  door.kit->finish();
}

}  // namespace velmo
