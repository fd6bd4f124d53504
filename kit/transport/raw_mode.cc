#include "kit/transport/raw_mode.h"

#include <unistd.h>

#include "platform/cleanup.h"

namespace kit {

bool RawMode::enter(int fd) {
  if (slot_ >= 0 || !isatty(fd)) return false;
  struct termios modes {};
  if (tcgetattr(fd, &modes) != 0) return false;
  // Saved in the process's cleanup registry first: from the moment the
  // terminal is raw, every way out must put it back.
  const int slot = platform::restoreAtExit(fd, modes);
  if (slot < 0) return false;
  fd_ = fd;
  saved_ = modes;
  slot_ = slot;
  cfmakeraw(&modes);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSADRAIN, &modes);
  return true;
}

void RawMode::restore() {
  if (slot_ < 0) return;
  tcsetattr(fd_, TCSADRAIN, &saved_);
  platform::forgetRestore(slot_);
  slot_ = -1;
}

}  // namespace kit
