#include "kit/door_kit.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "kit/config/config_reader.h"
#include "kit/drop/drop_file.h"
#include "kit/input/line_editor.h"
#include "kit/screen/format_text.h"
#include "kit/session/kit_log.h"
#include "kit/session/kit_state.h"
#include "kit/session/signals.h"
#include "kit/session/time_left.h"
#include "platform/ascii.h"
#include "platform/dos_text.h"

namespace kit {

KitState& kitState() {
  static KitState k;
  return k;
}

namespace {

// How long a lone ESC waits for the rest of a cursor key or an Alt key.
constexpr int kEscapeMs = 200;
// How often a line without carrier events (serial DCD) is asked.
constexpr int kCarrierPollMs = 500;
// Keys typed ahead beyond this are dropped: line noise must not grow memory.
constexpr std::size_t kMaxQueuedKeys = 256;
// Output is written once this much is waiting, and before every wait.
constexpr std::size_t kFlushAt = 4096;

std::int64_t nowMs() { return kitState().clock->monotonicMs(); }

[[noreturn]] void endSession(int level);

void flushOutput() {
  KitState& k = kitState();
  if (k.out.empty()) return;
  std::string bytes;
  bytes.swap(k.out);
  if (k.carrierLost) return;
  bool ok = k.transport ? k.transport->write(bytes) : platform::writeAll(1, bytes);
  if (!ok && k.transport) {
    k.carrierLost = true;
    if (!k.closed) endSession(kCarrierLost);
  }
}

void queue(std::string_view bytes) {
  KitState& k = kitState();
  if (k.carrierLost) return;
  k.out.append(bytes);
  if (k.out.size() >= kFlushAt) flushOutput();
}

Graphics graphics() { return kitState().settings.graphics; }

class QueueSink : public PrintSink {
 public:
  void text(std::string_view bytes) override { queue(bytes); }
  void colour(int attribute) override { setColour(attribute); }
};

const char* endingMessage(int level) {
  switch (level) {
    case kSysopHangup: return "\r\n\r\nThe sysop has ended your call.\r\n";
    case kTimeUp: return "\r\n\r\nYour time is up.\r\n";
    case kInactivity: return "\r\n\r\nNo key was pressed for too long. Returning you to the board.\r\n";
    case kReturnToBoard: return "\r\n\r\nThe sysop is returning you to the board.\r\n";
    default: return nullptr;
  }
}

const char* endingReason(int level) {
  switch (level) {
    case 0: return "normal end";
    case kCarrierLost: return "carrier lost";
    case kSysopHangup: return "sysop hung up";
    case kTimeUp: return "time used up";
    case kInactivity: return "keyboard inactivity";
    case kReturnToBoard: return "sysop returned the caller to the board";
    default: return "exit";
  }
}

[[noreturn]] void endSession(int level) {
  KitState& k = kitState();
  if (level == kCarrierLost) k.carrierLost = true;
  if (const char* msg = endingMessage(level); msg && !k.carrierLost) queue(msg);
  k.endReason = endingReason(level);
  exitDoor(level, level == kSysopHangup || level == kCarrierLost);
}

void closingWork(int level, bool hangUp, bool levelKnown) {
  KitState& k = kitState();
  if (k.closed || !k.started) return;
  // Closed first: a write failing now must not start a second ending (this
  // may run inside exit(), which must not be called again).
  k.closed = true;
  flushOutput();
  if (k.transport) {
    k.transport->restore();
    if (hangUp) k.transport->hangUp();
  }
  // Cleanups run newest first, like destructors: a later lock is let go first.
  auto cleanups = std::move(k.cleanups);
  for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it)
    if (*it) (*it)();
  for (auto& [handle, r] : k.removals) unlinkIfSame(r.path.c_str(), r.id);
  k.removals.clear();
  removeRememberedFiles();
  if (k.endReason.empty()) k.endReason = endingReason(level);
  std::string line = "end: " + k.endReason;
  if (levelKnown) line += ", errorlevel " + std::to_string(level);
  if (!k.logPath.empty()) appendLogLine(k.logPath, *k.clock, line);
  if (!k.settings.startDirectory.empty()) (void)!chdir(k.settings.startDirectory.c_str());
}

void atProgramEnd() {
  KitState& k = kitState();
  if (k.endReason.empty()) k.endReason = "end of the program";
  closingWork(0, false, false);
}

void takeKeys(std::string_view bytes) {
  KitState& k = kitState();
  std::vector<Key> keys;
  k.decoder.feed(bytes, keys);
  k.escapeAtMs = k.decoder.escapePending() ? nowMs() + kEscapeMs : -1;
  for (const Key& key : keys) {
    k.lastKeyMs = nowMs();
    // The sysop's keys at the console: Alt-H hangs up, Alt-D returns the
    // caller to the board.
    if (k.settings.activeTransport == TransportKind::Local && key.kind == Key::Alt) {
      if (key.ch == 'h' || key.ch == 'H') endSession(kSysopHangup);
      if (key.ch == 'd' || key.ch == 'D') endSession(kReturnToBoard);
    }
    if (k.keys.size() < kMaxQueuedKeys) k.keys.push_back(key);
  }
}

// Acts on everything that may end the session, with one clock sample.
void checkEndings() {
  KitState& k = kitState();
  if (int level = takePendingSignal()) endSession(level);
  const std::int64_t now = nowMs();
  if (k.transport && k.transport->pollsCarrier() && !k.transport->carrier()) endSession(kCarrierLost);
  if (k.timeUpAtMs >= 0 && now >= k.timeUpAtMs) endSession(kTimeUp);
  if (now - k.lastKeyMs >= k.inactivityMs) endSession(kInactivity);
  if (k.escapeAtMs >= 0 && now >= k.escapeAtMs) {
    std::vector<Key> keys;
    k.decoder.timeout(keys);
    k.escapeAtMs = -1;
    for (const Key& key : keys)
      if (k.keys.size() < kMaxQueuedKeys) k.keys.push_back(key);
  }
}

// One turn of the service: output out, input in, endings checked. Blocks in
// poll() for at most `waitMs` (-1: until the next deadline or input).
void pump(std::int64_t waitMs) {
  KitState& k = kitState();
  flushOutput();
  checkEndings();
  if (!k.transport) return;
  const std::int64_t now = nowMs();
  std::int64_t timeout = k.lastKeyMs + k.inactivityMs - now;
  if (waitMs >= 0 && waitMs < timeout) timeout = waitMs;
  if (k.timeUpAtMs >= 0 && k.timeUpAtMs - now < timeout) timeout = k.timeUpAtMs - now;
  if (k.escapeAtMs >= 0 && k.escapeAtMs - now < timeout) timeout = k.escapeAtMs - now;
  if (k.transport->pollsCarrier() && timeout > kCarrierPollMs) timeout = kCarrierPollMs;
  if (timeout < 0) timeout = 0;
  if (timeout > INT_MAX) timeout = INT_MAX;
  struct pollfd fds[2] = {{k.transport->inputFd(), POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
  int n = poll(fds, signalWakeFd() >= 0 ? 2 : 1, static_cast<int>(timeout));
  if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    std::string data;
    auto status = k.transport->read(data);
    if (status == Transport::ReadStatus::Closed) endSession(kCarrierLost);
    if (!data.empty()) takeKeys(data);
  }
  checkEndings();
}

[[noreturn]] void criticalError(const std::string& reason) {
  KitState& k = kitState();
  k.settings.lastError = reason;
  std::string msg = "\r\n" + (k.settings.programName.empty() ? std::string("The door") : k.settings.programName) +
                    ": critical error: " + reason + "\r\n";
  // Before the connection is open nothing else is known to reach anyone.
  platform::writeAll(2, msg);
  if (!k.logPath.empty()) appendLogLine(k.logPath, *k.clock, "critical error: " + reason);
  std::exit(kCriticalError);
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return path;
  return std::string(buf) + "/" + path;
}


void readDrop(KitSettings& s) {
  // A door (or a test) that has already filled in the caller's details from
  // the drop file keeps them.
  if (!s.drop.format.empty()) return;
  std::string searched;
  std::string path = findDropFile(s, &searched);
  if (path.empty())
    criticalError("no drop file found (looked in: " + (searched.empty() ? std::string(".") : searched) + ")");
  if (!readFoundDropFile(s, path, s.drop)) criticalError("the drop file " + path + " cannot be read");
  // A caller without a name has no address, and every line the door wrote
  // for them would belong to nobody: such a drop file is as good as unreadable.
  if (s.userName.empty() && s.drop.userName.find_first_not_of(" \t") == std::string::npos)
    criticalError("the drop file " + path + " gives no caller name");
  if (s.drop.path.empty()) s.drop.path = path;
}

TransportKind chooseTransport(const KitSettings& s) {
  if (s.localMode) return TransportKind::Local;
  if (s.transport != TransportKind::Auto && s.transport != TransportKind::Local) return s.transport;
  if (platform::uppered(s.drop.format) == "DOOR32.SYS" && s.drop.commType == 2 &&
      isOpenSocket(s.drop.commHandle))
    return TransportKind::Socket;
  if (s.serialPortSet) return TransportKind::Serial;
  return TransportKind::Stdio;
}

void openTransport(KitSettings& s) {
  KitState& k = kitState();
  std::string err;
  s.activeTransport = chooseTransport(s);
  switch (s.activeTransport) {
    case TransportKind::Local: k.transport = openLocal(localeIsUtf8(), &err); break;
    case TransportKind::Socket:
      k.transport = openSocket(s.drop.commHandle, s.telnet, &err);
      break;
    case TransportKind::Serial:
      k.transport = openSerial("/dev/ttyS" + std::to_string(s.serialPort),
                               s.lockedBps > 0 ? s.lockedBps : s.drop.baud, &err);
      break;
    default: k.transport = openStdio(&err); break;
  }
  if (!k.transport) criticalError(err.empty() ? "the caller's connection cannot be opened" : err);
}

void workOutCaller(KitSettings& s) {
  if (s.localMode) {
    s.graphics = Graphics::Ansi;
  } else {
    s.graphics = s.drop.graphics;
    if (s.userName.empty()) s.userName = s.drop.userName;
    // TASK and the Node keyword name the node; the drop file's node only
    // fills in when neither does.
    if (std::getenv("TASK") || s.nodeSet)
      s.node = dropNode(s);
    else if (s.drop.node >= 0)
      s.node = s.drop.node;
  }
  s.userAnsi = s.graphics != Graphics::Plain;
  s.sysopName = s.sysopNameSet ? s.sysopNameConfig : s.drop.sysopName;
  s.systemName = s.systemNameSet ? s.systemNameConfig : s.drop.systemName;
  s.secondsLeft = secondsInDoor(s);
}

}  // namespace

KitSettings& settings() { return kitState().settings; }
bool started() { return kitState().started; }

void init() {
  KitState& k = kitState();
  if (k.started) return;
  KitSettings& s = k.settings;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) s.startDirectory = cwd;
  if (s.useConfigFile) readConfiguration(s);
  if (!s.disableLogging && !s.logFileName.empty()) k.logPath = absolutePath(s.logFileName);
  if (!s.localMode) readDrop(s);
  workOutCaller(s);
  applyLateSettings(s, k.clock->localTime().tm_wday);
  if (s.sysopName.empty()) s.sysopName = "Sysop";
  if (s.localMode && s.userName.empty()) s.userName = s.sysopName;
  // Handlers first: from the moment a terminal is raw a signal must restore it.
  installSignals();
  openTransport(s);
  const std::int64_t now = nowMs();
  k.lastKeyMs = now;
  k.inactivityMs = 1000LL * (s.inactivityTimeout > 0 ? s.inactivityTimeout : kDefaultInactivitySeconds);
  k.timeUpAtMs = s.secondsLeft >= 0 ? now + 1000LL * s.secondsLeft : -1;
  k.started = true;
  std::atexit(atProgramEnd);
  log("start: caller " + s.userName + ", node " + std::to_string(s.node));
  if (!s.doorDir.empty() && chdir(s.doorDir.c_str()) != 0)
    consoleMessage("cannot change to the door directory " + s.doorDir);
}

void printArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  QueueSink sink;
  formatText(format, std::span<const FormatArg>(args.begin(), args.size()), settings().atEscape, sink);
}

void setColour(int attribute) {
  KitState& k = kitState();
  if (graphics() == Graphics::Plain) return;
  queue(colourCode(graphics(), k.attribute, attribute & 0xff));
  k.attribute = attribute & 0xff;
}

void setCursor(int row, int column) { queue(cursorCode(graphics(), row, column)); }

void clearScreen() {
  KitState& k = kitState();
  queue(clearCode(graphics()));
  k.attribute = attributeAfterClear(graphics(), k.attribute);
}

void dispRaw(std::string_view bytes) {
  queue(bytes);
  // The bytes may have changed the colour in ways we do not follow.
  kitState().attribute = kUnknownAttribute;
}

int sendFile(const std::string& path) {
  platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  char buf[4096];
  ssize_t n;
  bool any = false;
  while ((n = read(fd.get(), buf, sizeof buf)) > 0) {
    any = true;
    dispRaw(std::string_view(buf, n));
    if (started()) pump(0);
  }
  if (n < 0 && !any) return 0;
  kitState().attribute = kUnknownAttribute;
  return 1;
}

char getAnswer(std::string_view keys) {
  KitState& k = kitState();
  if (!k.started || keys.empty()) return 0;
  for (;;) {
    while (!k.keys.empty()) {
      Key key = k.keys.front();
      k.keys.pop_front();
      for (char want : keys) {
        if (key.kind == Key::Enter && (want == '\r' || want == '\n')) return want;
        if (key.kind == Key::Char &&
            std::toupper(key.ch) == std::toupper(static_cast<unsigned char>(want)))
          return want;
      }
    }
    pump(-1);
  }
}

std::string inputLine(int maxLength, unsigned char lowest, unsigned char highest) {
  KitState& k = kitState();
  if (!k.started) return {};
  LineEditor editor(maxLength, lowest, highest);
  for (;;) {
    std::string echo;
    bool done = false;
    while (!done && !k.keys.empty()) {
      done = editor.feed(k.keys.front(), echo);
      k.keys.pop_front();
    }
    queue(echo);
    if (done) return editor.line();
    pump(-1);
  }
}

void service() {
  if (started()) pump(0);
}

void waitSeconds(int seconds) {
  KitState& k = kitState();
  const std::int64_t unit = secondMs();
  const std::int64_t start = k.clock->wallMs() / unit;
  for (;;) {
    const std::int64_t wall = k.clock->wallMs();
    if (wall / unit - start >= seconds) return;
    if (!k.started) {
      usleep(static_cast<useconds_t>(((start + seconds) * unit - wall) * 1000));
      continue;
    }
    pump((start + seconds) * unit - wall);
  }
}

int removeOnExit(const std::string& path) {
  KitState& k = kitState();
  const std::string full = absolutePath(path);
  const int handle = k.nextRemoval++;
  k.removals[handle] = {full, rememberForSignalExit(full), identityOf(full.c_str())};
  return handle;
}

void keepOnExit(int handle) {
  KitState& k = kitState();
  auto it = k.removals.find(handle);
  if (it == k.removals.end()) return;
  forgetForSignalExit(it->second.slot);
  k.removals.erase(it);
}

void atClose(std::function<void()> cleanup) { kitState().cleanups.push_back(std::move(cleanup)); }

void log(std::string_view text) {
  KitState& k = kitState();
  if (!k.logPath.empty()) appendLogLine(k.logPath, *k.clock, text);
}

void consoleMessage(std::string_view text) {
  KitState& k = kitState();
  if (k.transport && k.settings.activeTransport == TransportKind::Local) {
    queue(std::string(text) + "\r\n");
    return;
  }
  log(text);
  // Standard error may be the caller's own screen (a pseudo-terminal).
  if (!k.transport || !k.transport->isConnection(2)) platform::writeAll(2, std::string(text) + "\n");
}

void exitDoor(int errorlevel, bool hangUp) {
  closingWork(errorlevel, hangUp, true);
  std::exit(errorlevel);
}

void finish() {
  KitState& k = kitState();
  if (k.endReason.empty()) k.endReason = "normal end";
  exitDoor(0, false);
}

}  // namespace kit
