#pragma once
// Terminal modes put back on every way out: a guard for normal ends, and the
// process's cleanup registry (platform/cleanup.h) for exits and signals.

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

  /// False (and nothing changed) when `fd` is not a terminal or the cleanup
  /// registry has no room to put it back.
  bool enter(int fd);
  /// Puts the saved modes back; harmless when nothing was changed.
  void restore();

 private:
  int slot_ = -1;
  int fd_ = -1;
  struct termios saved_ {};
};

}  // namespace kit
