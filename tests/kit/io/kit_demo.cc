// A small door on the kit, for the end-to-end tests: options set the kit's
// settings the way a configuration and a drop file would, then an action
// runs.
//
//   kit_demo [options] screen | line MAX LOW HIGH | answer KEYS | wait N | raw TEXT | file PATH | busy N | cwd | console TEXT | exit LEVEL
//
// Options: --local, --graphics plain|ansi|avatar, --transport stdio|socket|serial,
// --socket FD (a DOOR32.SYS comm type 2 handle), --telnet, --seconds-left N,
// --max-minutes N, --inactivity N, --log FILE, --remove FILE, --name NAME,
// --pid FILE (the demo's process id is written there), --no-drop (leave the drop file to be searched for), --config FILE,
// --at-escape (keep the "@" attribute escape on).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kit/door_kit.h"
#include "platform/cleanup.h"

namespace {

kit::Graphics graphicsNamed(const std::string& name) {
  if (name == "ansi") return kit::Graphics::Ansi;
  if (name == "avatar") return kit::Graphics::Avatar;
  return kit::Graphics::Plain;
}

kit::TransportKind transportNamed(const std::string& name) {
  if (name == "stdio") return kit::TransportKind::Stdio;
  if (name == "socket") return kit::TransportKind::Socket;
  if (name == "serial") return kit::TransportKind::Serial;
  return kit::TransportKind::Auto;
}

void showScreen(kit::Session& session) {
  session.clearScreen();
  session.print("`bright white blue`VELMORA`grey` demo\n\r");
  session.print("`yellow`%s`bright red` on `green cyan`%d\n\r", "Pat `red` Elmore", 42);
  session.setColour(0x9e);
  session.print("blink");
  session.setCursor(10, 20);
  session.print("`bright cyan`here@%s", "x.org");
  session.setColour(0x07);
  session.print("\n\rChoose A, B or Q: ");
}

}  // namespace

int main(int argc, char** argv) {
  platform::installCleanup();
  kit::Session session;
  kit::KitSettings& s = session.settings();
  std::string removeAtEnd;
  s.programName = "kit_demo";
  s.drop.format = "TEST";
  s.drop.userName = "Pat Elmore";
  s.drop.node = 3;
  bool atEscape = false;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string opt = argv[i];
    std::string val = i + 1 < argc ? argv[i + 1] : "";
    if (opt == "--local") { s.localMode = true; continue; }
    if (opt == "--telnet") { s.config.telnet = true; continue; }
    if (opt == "--no-drop") { s.drop = {}; continue; }
    if (opt == "--at-escape") { atEscape = true; continue; }
    ++i;
    if (opt == "--graphics") s.drop.graphics = graphicsNamed(val);
    else if (opt == "--transport") s.config.transport = transportNamed(val);
    else if (opt == "--socket") {
      s.drop.format = "DOOR32.SYS";
      s.drop.commType = 2;
      s.drop.commHandle = std::atol(val.c_str());
    } else if (opt == "--seconds-left") s.drop.secondsLeft = std::atol(val.c_str());
    else if (opt == "--max-minutes") s.config.maximumDoorTime = std::atoi(val.c_str());
    else if (opt == "--inactivity") s.inactivityTimeout = std::atoi(val.c_str());
    else if (opt == "--log") s.config.logFileName = val;
    else if (opt == "--name") s.userName = val;
    else if (opt == "--pid") {
      if (FILE* f = std::fopen(val.c_str(), "w")) {
        std::fprintf(f, "%d\n", static_cast<int>(getpid()));
        std::fclose(f);
      }
    }
    else if (opt == "--config") { s.useConfigFile = true; s.configFileName = val; }
    else if (opt == "--remove") {
      session.atClose([val, &session] { session.log("cleanup ran for " + val); });
      removeAtEnd = val;  // registered once the session runs
    }
  }
  session.init();
  // Like the door: addresses hold "@", which must print as it is.
  s.atEscape = atEscape;
  if (!removeAtEnd.empty()) platform::removeAtExit(removeAtEnd, platform::identityOf(removeAtEnd.c_str()));
  std::string action = i < argc ? argv[i] : "screen";
  auto arg = [&](int k) { return i + k < argc ? std::string(argv[i + k]) : std::string(); };
  if (action == "screen") {
    showScreen(session);
    char c = session.getAnswer("ABQ");
    session.print("\n\rgot %c\n\r", c);
  } else if (action == "line") {
    session.print("> ");
    std::string line = session.inputLine(std::atoi(arg(1).c_str()), std::atoi(arg(2).c_str()),
                                      std::atoi(arg(3).c_str()));
    session.print("\n\r[%s]\n\r", line);
  } else if (action == "answer") {
    char c = session.getAnswer(arg(1));
    session.print("<%c>", c);
  } else if (action == "wait") {
    session.print("waiting\r\n");
    session.waitSeconds(std::atoi(arg(1).c_str()));
    session.print("waited\r\n");
  } else if (action == "raw") {
    session.dispRaw(arg(1));
  } else if (action == "file") {
    switch (session.sendFile(arg(1))) {
      case kit::FileShown::Shown: session.print("[shown]"); break;
      case kit::FileShown::NotFound: session.print("[not found]"); break;
      case kit::FileShown::Failed: session.print("[failed]"); break;
    }
  } else if (action == "busy") {
    // Works without making the service call, as a door in a long computation.
    session.service();
    // Straight to standard output: the kit's own output waits for the next
    // service call, and none comes.
    (void)!::write(1, "busy\r\n", 6);
    const std::time_t end = std::time(nullptr) + std::atoi(arg(1).c_str());
    while (std::time(nullptr) < end) ::usleep(10000);
    session.print("done\r\n");
  } else if (action == "cwd") {
    char dir[4096];
    session.print("%s", getcwd(dir, sizeof dir) ? dir : "?");
  } else if (action == "console") {
    session.consoleMessage(arg(1));
    session.print("told");
  } else if (action == "exit") {
    session.exitDoor(std::atoi(arg(1).c_str()), false);
  }
  return 0;
}
