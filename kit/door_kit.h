#pragma once
// The door kit: what a door calls to talk to its caller. One kit per process;
// its state lives behind these functions. Every waiting operation keeps the
// connection watched and may end the program on its own (carrier lost, time
// up, inactivity, the sysop's hang-up or return-to-board), always through the
// kit's closing work.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "kit/colour_words.h"
#include "kit/settings.h"

namespace kit {

/// The kit's settings. The door fills the "before start" part, then calls init().
KitSettings& settings();

/// Starts the kit: reads the configuration file (calling the door's keyword
/// handler for every keyword line), the drop file (not in local mode), opens
/// the caller's transport, applies the late settings, changes to DoorDir and
/// arranges the closing work for the normal end of the program. Ends the
/// program with kCriticalError and a clear message when it cannot start.
/// Caller details already filled into settings().drop (its format set) are
/// kept instead of searching for a drop file.
void init();

/// True once init() has completed.
bool started();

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

/// Shows a display file byte for byte. Returns 1 when it was shown, 0 when it
/// does not exist or cannot be read.
int sendFile(const std::string& path);

/// Waits for one of `keys` (letters without regard to case; "\r" or "\n" in
/// `keys` accepts Enter) and returns it as written in `keys`. Other keys are
/// ignored; nothing is echoed.
char getAnswer(std::string_view keys);

/// Reads a line of at most `maxLength` characters, accepting only bytes from
/// `lowest` to `highest`, echoing them; Backspace edits, Enter ends (and is
/// not echoed: the door starts its next line itself). Cursor and function
/// keys are ignored.
std::string inputLine(int maxLength, unsigned char lowest, unsigned char highest);

/// The service call: moves pending input into the key queue and checks the
/// carrier, the caller's time, inactivity and the sysop's requests. May end
/// the program.
void service();

/// Waits until the whole-second clock shows `seconds` more than at the start,
/// blocking (no busy loop) while keeping the service running.
void waitSeconds(int seconds);

/// Length of the kit's one-second wait unit in milliseconds (1000 in shipped
/// builds; a test build may shorten it).
int secondMs();

/// Registers a file to delete whenever the program ends, also when a signal
/// or the kit ends it (lock files held during a wait). A file that has been
/// replaced since (another node took the lock over) is left alone. Returns a
/// handle.
int removeOnExit(const std::string& path);
/// Forgets a file registered with removeOnExit (it was removed normally).
void keepOnExit(int handle);

/// Registers work to run during the closing work, before the log is written.
void atClose(std::function<void()> cleanup);

/// Writes a line to the kit's log (when logging is on), never to the caller.
void log(std::string_view text);

/// Writes a message for the sysop's console: the local terminal in local mode;
/// otherwise the log, and standard error when standard error is not the
/// caller's connection. Never reaches the caller.
void consoleMessage(std::string_view text);

/// The kit's exit operation: closing work (terminal restored, cleanups, files
/// registered with removeOnExit deleted, log written, back to the start
/// directory) and exit with `errorlevel`. With `hangUp` the caller's connection
/// is closed first.
[[noreturn]] void exitDoor(int errorlevel, bool hangUp);

/// The normal end of the program: the same closing work, exit status 0,
/// caller left connected.
[[noreturn]] void finish();

}  // namespace kit
