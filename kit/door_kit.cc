#include "kit/door_kit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "kit/config/config_reader.h"
#include "kit/drop/drop_file.h"
#include "kit/input/line_editor.h"
#include "kit/screen/attribute_codes.h"
#include "kit/screen/format_text.h"
#include "kit/session/kit_log.h"
#include "kit/session/time_left.h"
#include "kit/transport/transport.h"
#include "platform/ascii.h"
#include "platform/cleanup.h"
#include "platform/descriptor_io.h"
#include "platform/lock_file.h"
#include "platform/regular_file.h"
#include "platform/paths.h"
#include "platform/printable.h"

namespace kit {

namespace {

// How long a lone ESC waits for the rest of a cursor key or an Alt key.
constexpr int kEscapeMs = 200;
// How often a line without carrier events (serial DCD) is asked.
constexpr int kCarrierPollMs = 500;
// Keys typed ahead beyond this are dropped: line noise must not grow memory.
constexpr std::size_t kMaxQueuedKeys = 256;
// Output is written once this much is waiting, and before every wait.
constexpr std::size_t kFlushAt = 4096;

// The started session, for the closing work at the normal end of the
// program (exit() from anywhere, or the end of main).
Session* gRunning = nullptr;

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

// The errorlevel a signal asks for: SIGHUP is the carrier lost, SIGUSR1 the
// sysop returning the caller to the board, the others the sysop hanging up.
// Async-signal-safe.
int levelForSignal(int sig) {
  switch (sig) {
    case SIGHUP: return kCarrierLost;
    case SIGUSR1: return kReturnToBoard;
    default: return kSysopHangup;
  }
}

void atProgramEnd() {
  if (gRunning) gRunning->close();
}

TransportKind chooseTransport(const KitSettings& s) {
  if (s.localMode) return TransportKind::Local;
  if (s.config.transport != TransportKind::Auto && s.config.transport != TransportKind::Local)
    return s.config.transport;
  if (dropFormatNamed(s.drop.format) == DropFormat::Door32Sys && s.drop.commType == 2 &&
      isOpenSocket(s.drop.commHandle))
    return TransportKind::Socket;
  if (s.config.serialPortSet) return TransportKind::Serial;
  return TransportKind::Stdio;
}

}  // namespace

class PrintSinkForSession : public PrintSink {
 public:
  explicit PrintSinkForSession(Session& s) : s_(s) {}
  void text(std::string_view bytes) override { s_.queue(bytes); }
  void colour(int attribute) override { s_.setColour(attribute); }

 private:
  Session& s_;
};

Session::Session(platform::Clock& clock) : clock_(clock), attribute_(kUnknownAttribute) {}

Session::~Session() {
  if (gRunning == this) {
    close();
    gRunning = nullptr;
  }
}

void Session::flushOutput() {
  if (out_.empty()) return;
  std::string bytes;
  bytes.swap(out_);
  if (carrierLost_) return;
  bool ok = transport_ ? transport_->write(bytes) : platform::writeAll(1, bytes);
  if (!ok && transport_) {
    carrierLost_ = true;
    if (!closed_) endSession(kCarrierLost);
  }
}

void Session::queue(std::string_view bytes) {
  if (carrierLost_) return;
  out_.append(bytes);
  if (out_.size() >= kFlushAt) flushOutput();
}

void Session::endSession(int level) {
  if (level == kCarrierLost) carrierLost_ = true;
  if (const char* msg = endingMessage(level); msg && !carrierLost_) queue(msg);
  endReason_ = endingReason(level);
  exitDoor(level, level == kSysopHangup || level == kCarrierLost);
}

void Session::closingWork(int level, bool hangUp, bool levelKnown) {
  if (closed_) return;
  // Closed first: a write failing now must not start a second ending (this
  // may run inside exit(), which must not be called again). An end before
  // the session runs (a refused configuration) takes the same way: nothing
  // is open yet, but the log's name is known, and the sysop must find there
  // why the door did not start.
  closed_ = true;
  flushOutput();
  if (transport_) {
    transport_->restore();
    if (hangUp) transport_->hangUp();
  }
  // Cleanups run newest first, like destructors: a later lock is let go first.
  auto cleanups = std::move(cleanups_);
  for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it)
    if (*it) (*it)();
  platform::runCleanup();
  if (endReason_.empty()) endReason_ = endingReason(level);
  std::string line = "end: " + endReason_;
  if (levelKnown) line += ", errorlevel " + std::to_string(level);
  if (!logPath_.empty()) appendLogLine(logPath_, clock_, line);
  if (!settings_.startDirectory.empty()) (void)!chdir(settings_.startDirectory.c_str());
}

void Session::close() {
  if (endReason_.empty()) endReason_ = "end of the program";
  closingWork(0, false, false);
}

void Session::takeKeys(std::string_view bytes) {
  std::vector<Key> keys;
  decoder_.feed(bytes, keys);
  escapeAtMs_ = decoder_.escapePending() ? nowMs() + kEscapeMs : -1;
  for (const Key& key : keys) {
    lastKeyMs_ = nowMs();
    // The sysop's keys at the console: Alt-H hangs up, Alt-D returns the
    // caller to the board.
    if (settings_.activeTransport == TransportKind::Local && key.kind == Key::Alt) {
      if (key.ch == 'h' || key.ch == 'H') endSession(kSysopHangup);
      if (key.ch == 'd' || key.ch == 'D') endSession(kReturnToBoard);
    }
    if (keys_.size() < kMaxQueuedKeys) keys_.push_back(key);
  }
}

// Acts on everything that may end the session, with one clock sample.
void Session::checkEndings() {
  if (int sig = platform::takePendingSignal()) endSession(levelForSignal(sig));
  const std::int64_t now = nowMs();
  if (transport_ && transport_->pollsCarrier() && !transport_->carrier()) endSession(kCarrierLost);
  if (timeUpAtMs_ >= 0 && now >= timeUpAtMs_) endSession(kTimeUp);
  if (now - lastKeyMs_ >= inactivityMs_) endSession(kInactivity);
  if (escapeAtMs_ >= 0 && now >= escapeAtMs_) {
    std::vector<Key> keys;
    decoder_.timeout(keys);
    escapeAtMs_ = -1;
    for (const Key& key : keys)
      if (keys_.size() < kMaxQueuedKeys) keys_.push_back(key);
  }
}

// One turn of the service: output out, input in, endings checked. Waits for
// input at most `waitMs` (-1: until the next deadline or input).
void Session::pump(std::int64_t waitMs) {
  flushOutput();
  checkEndings();
  if (!transport_) return;
  const std::int64_t now = nowMs();
  std::int64_t timeout = lastKeyMs_ + inactivityMs_ - now;
  if (waitMs >= 0 && waitMs < timeout) timeout = waitMs;
  if (timeUpAtMs_ >= 0 && timeUpAtMs_ - now < timeout) timeout = timeUpAtMs_ - now;
  if (escapeAtMs_ >= 0 && escapeAtMs_ - now < timeout) timeout = escapeAtMs_ - now;
  if (transport_->pollsCarrier() && timeout > kCarrierPollMs) timeout = kCarrierPollMs;
  if (timeout < 0) timeout = 0;
  if (transport_->waitForInput(timeout, platform::signalWakeFd())) {
    std::string data;
    auto status = transport_->read(data);
    if (status == Transport::ReadStatus::Closed) endSession(kCarrierLost);
    if (!data.empty()) takeKeys(data);
  }
  checkEndings();
}

void Session::criticalError(const std::string& reason) {
  settings_.lastError = reason;
  std::string msg = "\r\n" + (settings_.programName.empty() ? std::string("The door") : settings_.programName) +
                    ": critical error: " + platform::printable(reason) + "\r\n";
  // Before the connection is open nothing else is known to reach anyone.
  platform::writeAll(2, msg);
  if (!logPath_.empty()) appendLogLine(logPath_, clock_, "critical error: " + reason);
  std::exit(kCriticalError);
}

void Session::readDrop() {
  KitSettings& s = settings_;
  // A door (or a test) that has already filled in the caller's details from
  // the drop file keeps them.
  if (!s.drop.format.empty()) return;
  std::string searched;
  std::vector<std::string> notes;
  std::string path = findDropFile(s.config, &searched, &notes);
  for (const std::string& note : notes) log(note);
  if (path.empty())
    criticalError("no drop file found (looked in: " + (searched.empty() ? std::string(".") : searched) + ")");
  if (!readFoundDropFile(s.config, path, s.drop)) criticalError("the drop file " + path + " cannot be read");
  // A caller without a name has no address, and every line the door wrote
  // for them would belong to nobody: such a drop file is as good as unreadable.
  if (s.userName.empty() && s.drop.userName.find_first_not_of(" \t") == std::string::npos)
    criticalError("the drop file " + path + " gives no caller name");
  if (s.drop.path.empty()) s.drop.path = path;
}

void Session::openTransport() {
  KitSettings& s = settings_;
  std::string err;
  s.activeTransport = chooseTransport(s);
  switch (s.activeTransport) {
    case TransportKind::Local: transport_ = openLocal(localeIsUtf8(), &err); break;
    case TransportKind::Socket:
      transport_ = openSocket(s.drop.commHandle, s.config.telnet, &err);
      break;
    case TransportKind::Serial:
      transport_ = openSerial("/dev/ttyS" + std::to_string(s.config.serialPort),
                              s.config.lockedBps > 0 ? s.config.lockedBps : s.drop.baud, &err);
      break;
    default: transport_ = openStdio(&err); break;
  }
  if (!transport_) criticalError(err.empty() ? "the caller's connection cannot be opened" : err);
}

void Session::workOutCaller() {
  KitSettings& s = settings_;
  s.node = s.config.node;
  if (s.localMode) {
    s.graphics = Graphics::Ansi;
  } else {
    s.graphics = s.drop.graphics;
    if (s.userName.empty()) s.userName = s.drop.userName;
    // TASK and the Node keyword name the node; the drop file's node only
    // fills in when neither does.
    if (std::getenv("TASK") || s.config.nodeSet)
      s.node = dropNode(s.config);
    else if (s.drop.node >= 0)
      s.node = s.drop.node;
  }
  s.userAnsi = s.graphics != Graphics::Plain;
  s.sysopName = s.config.sysopNameSet ? s.config.sysopName : s.drop.sysopName;
  s.systemName = s.config.systemNameSet ? s.config.systemName : s.drop.systemName;
  s.secondsLeft = secondsInDoor(s);
}

void Session::init() { init(nullptr); }

void Session::init(std::unique_ptr<Transport> transport) {
  if (started_) return;
  KitSettings& s = settings_;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) s.startDirectory = cwd;
  if (s.localMode) s.config.localMode = true;
  bool found = false;
  if (s.useConfigFile) {
    ConfigFile file = readConfiguration(s.configFileName, s.keywordHandler, s.config);
    s.config = file.config;
    found = file.found;
  }
  // The log is known before the door judges the configuration: a refused
  // one ends the program inside the callback, and says so in the log.
  logPath_ = logFilePath(s.config, s.startDirectory);
  if (s.useConfigFile && s.configurationRead) s.configurationRead(found);
  if (s.config.localMode) s.localMode = true;
  const Config& c = s.config;
  if (!s.localMode) readDrop();
  workOutCaller();
  applyLateSettings(s, clock_.localTime().tm_wday);
  if (s.sysopName.empty()) s.sysopName = "Sysop";
  if (s.localMode && s.userName.empty()) s.userName = s.sysopName;
  // From the moment a terminal is raw a signal must restore it, and from now
  // on signals are this session's endings.
  platform::deferSignals(levelForSignal);
  if (transport) {
    transport_ = std::move(transport);
    s.activeTransport = transport_->kind();
  } else {
    openTransport();
  }
  const std::int64_t now = nowMs();
  lastKeyMs_ = now;
  inactivityMs_ = 1000LL * (s.inactivityTimeout > 0 ? s.inactivityTimeout : kDefaultInactivitySeconds);
  timeUpAtMs_ = s.secondsLeft >= 0 ? now + 1000LL * s.secondsLeft : -1;
  started_ = true;
  if (!gRunning) {
    gRunning = this;
    std::atexit(atProgramEnd);
  }
  log("start: caller " + s.userName + ", node " + std::to_string(s.node));
  if (!c.doorDir.empty() && chdir(c.doorDir.c_str()) != 0)
    consoleMessage("cannot change to the door directory " + c.doorDir);
}

void Session::printArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  PrintSinkForSession sink(*this);
  formatText(format, std::span<const FormatArg>(args.begin(), args.size()), settings_.atEscape, sink);
}

void Session::setColour(int attribute) {
  if (graphics() == Graphics::Plain) return;
  queue(colourCode(graphics(), attribute_, attribute & 0xff));
  attribute_ = attribute & 0xff;
}

void Session::setCursor(int row, int column) { queue(cursorCode(graphics(), row, column)); }

void Session::clearScreen() {
  queue(clearCode(graphics()));
  attribute_ = attributeAfterClear(graphics(), attribute_);
}

void Session::dispRaw(std::string_view bytes) {
  queue(bytes);
  // The bytes may have changed the colour in ways we do not follow.
  attribute_ = kUnknownAttribute;
}

FileShown Session::sendFile(const std::string& path) {
  // Only a regular file: a FIFO put at the name would hang the door.
  platform::UniqueFd fd;
  switch (platform::openRegularFile(path, fd)) {
    case platform::Status::Ok: break;
    case platform::Status::NotFound: return FileShown::NotFound;
    case platform::Status::Error: return FileShown::Failed;
  }
  char buf[4096];
  ssize_t n;
  bool any = false;
  while ((n = platform::readSome(fd.get(), buf, sizeof buf)) > 0) {
    any = true;
    dispRaw(std::string_view(buf, static_cast<std::size_t>(n)));
    if (started_) pump(0);
  }
  // Once part of the file is on the caller's screen it has been shown.
  if (n < 0 && !any) return FileShown::Failed;
  attribute_ = kUnknownAttribute;
  return FileShown::Shown;
}

char Session::getAnswer(std::string_view keys) {
  if (!started_ || keys.empty()) return 0;
  for (;;) {
    while (!keys_.empty()) {
      Key key = keys_.front();
      keys_.pop_front();
      for (char want : keys) {
        if (key.kind == Key::Enter && (want == '\r' || want == '\n')) return want;
        if (key.kind == Key::Char &&
            platform::upperAscii(key.ch) == platform::upperAscii(want))
          return want;
      }
    }
    pump(-1);
  }
}

std::string Session::inputLine(int maxLength, unsigned char lowest, unsigned char highest) {
  if (!started_) return {};
  LineEditor editor(maxLength, lowest, highest);
  for (;;) {
    std::string echo;
    bool done = false;
    while (!done && !keys_.empty()) {
      done = editor.feed(keys_.front(), echo);
      keys_.pop_front();
    }
    queue(echo);
    if (done) return editor.line();
    pump(-1);
  }
}

void Session::service() {
  if (started_) pump(0);
}

void Session::waitSeconds(int seconds) {
  if (seconds <= 0) return;
  // The time of day is read once, for the end of the current second; the
  // rest runs on the monotonic clock, so a step of the clock in either
  // direction changes the wait by no more than that first part.
  const std::int64_t unit = secondMs();
  std::int64_t into = clock_.wallMs() % unit;
  if (into < 0) into += unit;
  waitMs((unit - into) + static_cast<std::int64_t>(seconds - 1) * unit);
}

void Session::waitMs(std::int64_t ms) {
  const std::int64_t end = clock_.monotonicMs() + ms;
  for (;;) {
    const std::int64_t left = end - clock_.monotonicMs();
    if (left <= 0) return;
    if (!started_) {
      platform::sleepMs(left);
      continue;
    }
    pump(left);
  }
}

void Session::atClose(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }

void Session::log(std::string_view text) {
  if (!logPath_.empty()) appendLogLine(logPath_, clock_, text);
}

namespace {

// A console message as the sysop's terminal gets it. Messages quote the
// caller's name and the board's files: no byte of those may drive the
// terminal. The door's own messages open and close with line breaks and
// bells, which are part of their screen text and stay as they are; every
// byte between them is shown escaped.
// What lies between `text`'s opening and closing line breaks and bells
// (empty when it is nothing else).
std::string_view unframed(std::string_view text) {
  constexpr std::string_view kFraming = "\r\n\a";
  const std::size_t first = text.find_first_not_of(kFraming);
  if (first == std::string_view::npos) return text.substr(text.size());
  return text.substr(first, text.find_last_not_of(kFraming) + 1 - first);
}

std::string consoleText(std::string_view text) {
  const std::string_view inner = unframed(text);
  const std::size_t first = static_cast<std::size_t>(inner.data() - text.data());
  return std::string(text.substr(0, first)) + platform::printable(inner) +
         std::string(text.substr(first + inner.size()));
}

}  // namespace

void Session::consoleMessage(std::string_view text) {
  const std::string shown = consoleText(text);
  if (transport_ && settings_.activeTransport == TransportKind::Local) {
    queue(shown + "\r\n");
    return;
  }
  log(text);
  // Standard error may be the caller's own screen (a pseudo-terminal).
  if (!transport_ || !transport_->isConnection(2)) platform::writeAll(2, shown + "\n");
}

void Session::setEndReason(std::string_view reason) {
  const std::string_view inner = unframed(reason);
  if (!inner.empty()) endReason_ = std::string(inner);
}

void Session::exitDoor(int errorlevel, bool hangUp) {
  closingWork(errorlevel, hangUp, true);
  std::exit(errorlevel);
}

void Session::finish() {
  if (endReason_.empty()) endReason_ = "normal end";
  exitDoor(0, false);
}

}  // namespace kit
