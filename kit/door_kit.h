#pragma once
// The door kit: what a door calls to talk to its caller. A kit::Session owns
// the caller's connection, a clock, the output and key queues, the deadlines
// and the endings. Every waiting operation keeps the connection watched and
// may end the program on its own (carrier lost, time up, inactivity, the
// sysop's hang-up or return-to-board, a signal), always through the
// session's closing work.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/screen/colour_words.h"
#include "kit/input/key_decoder.h"
#include "kit/settings.h"
#include "platform/clock.h"

namespace kit {

class Transport;

/// One argument of print(): a text (%s), a number (%d) or a character (%c).
struct FormatArg {
  enum Kind { Text, Number, Char } kind;
  std::string_view text;
  long long number = 0;
  char ch = 0;
  FormatArg(const char* s) : kind(Text), text(s ? s : "") {}
  FormatArg(const std::string& s) : kind(Text), text(s) {}
  FormatArg(std::string_view s) : kind(Text), text(s) {}
  FormatArg(char c) : kind(Char), ch(c) {}
  FormatArg(int n) : kind(Number), number(n) {}
  FormatArg(long n) : kind(Number), number(n) {}
  FormatArg(long long n) : kind(Number), number(n) {}
};

/// What became of a display file sent with Session::sendFile.
enum class FileShown {
  Shown,     ///< its bytes went to the caller (all of them, or those read before a read failed)
  NotFound,  ///< nothing is at its name
  Failed,    ///< it is not a regular file (a FIFO, a directory, ...) or cannot be opened or read
};

/// Length of the kit's one-second wait unit in milliseconds: 1000 unless the
/// tests set VELMORA_TEST_SECOND_MS (1 to 1000), read once (kit/second_ms.cc).
int secondMs();

class Session {
 public:
  /// A session whose deadlines, waits and log stamps follow `clock`.
  explicit Session(platform::Clock& clock = platform::realClock());
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// The kit's settings. The door fills the "before start" part, then calls init().
  KitSettings& settings() { return settings_; }
  const KitSettings& settings() const { return settings_; }

  /// Starts the session: reads the configuration file (calling the door's
  /// keyword handler for every keyword line), the drop file (not in local
  /// mode), opens the caller's transport (or takes `transport` when given),
  /// applies the late settings, changes to DoorDir and arranges the closing
  /// work for the normal end of the program. Ends the program with
  /// kCriticalError and a clear message when it cannot start. Caller details
  /// already filled into settings().drop (its format set) are kept instead
  /// of searching for a drop file. One session per process may be started.
  void init();
  void init(std::unique_ptr<Transport> transport);

  /// True once init() has completed.
  bool started() const { return started_; }

  /// Formats like printf (%s, %d, %c, %%) and sends the result to the caller.
  /// Colour tokens such as "`bright yellow`" and the "@" attribute escape are
  /// taken from the format text only: a backquote or "@" inside an argument is
  /// printed as it is, so a caller's typed text can never change the screen.
  void printArgs(std::string_view format, std::initializer_list<FormatArg> args);
  template <class... Args>
  void print(std::string_view format, const Args&... args) {
    printArgs(format, {FormatArg(args)...});
  }

  /// Sets the text attribute (PC attribute byte). Sends nothing to a caller
  /// without graphics.
  void setColour(int attribute);
  /// Moves the cursor (row and column counted from 1). Nothing without graphics.
  void setCursor(int row, int column);
  /// Clears the caller's screen.
  void clearScreen();
  /// Sends `bytes` to the caller exactly as they are.
  void dispRaw(std::string_view bytes);
  /// Shows a display file byte for byte: Shown, else NotFound or Failed
  /// with nothing sent. Never waits on a FIFO or device put at its name.
  FileShown sendFile(const std::string& path);

  /// Waits for one of `keys` (letters without regard to case; "\r" or "\n"
  /// in `keys` accepts Enter) and returns it as written in `keys`. Other keys
  /// are ignored; nothing is echoed.
  char getAnswer(std::string_view keys);
  /// Reads a line of at most `maxLength` characters, accepting only bytes
  /// from `lowest` to `highest`, echoing them; Backspace edits, Enter ends
  /// (and is not echoed: the door starts its next line itself). Cursor and
  /// function keys are ignored.
  std::string inputLine(int maxLength, unsigned char lowest, unsigned char highest);

  /// The service call: moves pending input into the key queue and checks the
  /// carrier, the caller's time, inactivity and the sysop's requests. May end
  /// the program.
  void service();
  /// Waits until the whole-second clock shows `seconds` more than at the
  /// start, blocking (no busy loop) while keeping the service running. The
  /// time of day is read once, at the start; the wait runs on the monotonic
  /// clock, so a step of the time of day does not lengthen or end it.
  void waitSeconds(int seconds);
  /// Waits `ms` milliseconds on the monotonic clock, keeping the service
  /// running (a plain sleep before the session runs).
  void waitMs(std::int64_t ms);

  /// Registers work to run during the closing work, before the log is written.
  void atClose(std::function<void()> cleanup);
  /// Writes a line to the kit's log (when logging is on), never to the caller.
  void log(std::string_view text);
  /// Writes a message for the sysop's console: the local terminal in local
  /// mode; otherwise the log, and standard error when standard error is not
  /// the caller's connection. Never reaches the caller. Control bytes are
  /// shown escaped (platform::printable), never raw, but for the line breaks
  /// and bells the message opens and closes with; the log line is escaped
  /// whole.
  void consoleMessage(std::string_view text);

  /// Gives the log's end line ("end: <reason>, errorlevel <n>") `reason` in
  /// place of the errorlevel's own words, for an end the door chooses itself
  /// (a file or a configuration it cannot work with): the words it told the
  /// caller or the sysop, without the line breaks and bells around them, so
  /// the sysop still finds them once the board has cleared the screen.
  void setEndReason(std::string_view reason);

  /// The exit operation: closing work (terminal restored, cleanups, the
  /// process's registered files deleted, log written, back to the start
  /// directory) and exit with `errorlevel`. With `hangUp` the caller's
  /// connection is closed first. Before init() has finished (the door
  /// refusing its configuration) only the log's end line is written, when
  /// the configuration as read names a log file.
  [[noreturn]] void exitDoor(int errorlevel, bool hangUp);
  /// The normal end of the program: the same closing work, exit status 0,
  /// caller left connected.
  [[noreturn]] void finish();

  /// The closing work without the exit (the normal end of the program runs
  /// it); harmless when it has run or the session never started.
  void close();

 private:
  [[noreturn]] void endSession(int level);
  [[noreturn]] void criticalError(const std::string& reason);
  void flushOutput();
  void queue(std::string_view bytes);
  void closingWork(int level, bool hangUp, bool levelKnown);
  void takeKeys(std::string_view bytes);
  void checkEndings();
  void pump(std::int64_t waitMs);
  void readDrop();
  void openTransport();
  void workOutCaller();
  Graphics graphics() const { return settings_.graphics; }
  std::int64_t nowMs() { return clock_.monotonicMs(); }

  KitSettings settings_;
  platform::Clock& clock_;
  std::unique_ptr<Transport> transport_;
  bool started_ = false;
  bool closed_ = false;      ///< the closing work has run
  bool carrierLost_ = false;
  std::string out_;          ///< bytes for the caller not yet written
  int attribute_;
  KeyDecoder decoder_;
  std::deque<Key> keys_;     ///< typed ahead, waiting for getAnswer or inputLine
  std::int64_t lastKeyMs_ = 0;
  std::int64_t timeUpAtMs_ = -1;   ///< monotonic; -1 for no limit
  std::int64_t escapeAtMs_ = -1;   ///< when a lone ESC counts as a key
  std::int64_t inactivityMs_ = 0;
  std::vector<std::function<void()>> cleanups_;
  std::string logPath_;      ///< absolute, empty when logging is off
  std::string endReason_;    ///< for the log's end line
  friend class PrintSinkForSession;
};

}  // namespace kit
