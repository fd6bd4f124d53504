#pragma once
// Terminal modes put back on every way out: a guard for normal ends, and a
// restore that a signal handler may call.

#include <termios.h>

namespace kit {

/// Puts the terminal on `fd` into raw mode (no echo, no line editing, no
/// signals from keys, no CR/LF translation) and restores it when it goes.
class RawMode {
 public:
  RawMode() = default;
  ~RawMode() { restore(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  /// False (and nothing changed) when `fd` is not a terminal.
  bool enter(int fd);
  /// Puts the saved modes back; harmless when nothing was changed.
  void restore();

 private:
  int slot_ = -1;
};

/// Puts back every terminal that a RawMode changed. Async-signal-safe.
void restoreAllTerminals();

}  // namespace kit
