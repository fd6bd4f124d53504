#pragma once
// The setup utility's console: an 80-column text screen with PC attributes,
// drawn on the terminal through ncursesw, and the keyboard reads the questions
// use. It knows nothing of the questions themselves.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "setup/console/screen_model.h"

namespace console {

/// What a line read keeps of the characters typed.
enum class LineForm {
  AsTyped,  ///< the terminal's own bytes (UTF-8 on a UTF-8 terminal): paths, file names
  Cp437,    ///< one byte of the PC character set per character, "?" for one it lacks:
            ///< text the door shows callers as it stands in the configuration
};

class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  /// Restores the terminal if end() was not called.
  ~Console();

  /// Takes over the terminal: as many rows as it has, 80 columns (fewer on a
  /// narrower terminal). False, with a message on stderr, when there is none.
  bool start();
  /// Shows the cursor at the logical cursor and gives the terminal back; the
  /// screen is left as it is. Safe to call twice.
  void end();

  ScreenModel& screen() { return screen_; }
  void moveTo(int row, int col) { screen_.moveTo(row, col); }
  void setAttr(std::uint8_t attr) { screen_.setAttr(attr); }
  /// Prints at the logical cursor. On a UTF-8 terminal a text that
  /// platform::readsAsUtf8 takes a cell per UTF-8 character; any other text
  /// (the configuration's values, which hold the PC character set) a cell
  /// per byte, shown as the door shows it.
  void print(std::string_view text);
  void clearToEnd() { screen_.clearToEnd(); }
  void putCell(int row, int col, std::uint8_t ch, std::uint8_t attr) {
    screen_.putCell(row, col, ch, attr);
  }

  /// Reads a line with echo at the visible cursor and Backspace editing, ended
  /// by Enter, into `text` in the form `form` says; at most `width` bytes of
  /// that form are taken, the rest are refused.
  void readLine(std::string& text, std::size_t width, LineForm form = LineForm::AsTyped);
  /// One key without echo: its character code, or 0 and then (on the next
  /// call) the scan code for a cursor or function key.
  int readKeyQuiet();
  /// As readKeyQuiet, but a printable character is echoed at the visible cursor.
  int readKeyEcho();

  /// Draws the screen model on the terminal and puts the cursor at the visible
  /// cursor. The reads call it; output is otherwise held until then.
  void flush();

 private:
  /// A key as curses gives it: a character, or a curses key code (special).
  struct Key {
    int code;
    bool special;
  };
  Key nextKey();
  void eraseLast(std::string& text, LineForm form);
  void drawCell(int row, int col);
  void replayScreen();

  ScreenModel screen_;
  bool active_ = false;
  int modesHandle_ = -1;  ///< the terminal modes in the cleanup registry
  int leaveHandle_ = -1;  ///< the leaving sequence in the cleanup registry
  bool utf8_ = false;
  int pending_ = -1;  // the second code of a cursor or function key
};

}  // namespace console
