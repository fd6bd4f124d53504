#include "kit/transport/raw_mode.h"

#include <signal.h>
#include <unistd.h>

namespace kit {
namespace {

// Fixed slots, so that a signal handler can walk them without allocating.
struct Saved {
  volatile sig_atomic_t active = 0;
  int fd = -1;
  struct termios modes {};
};
constexpr int kSlots = 4;
Saved gSaved[kSlots];

}  // namespace

bool RawMode::enter(int fd) {
  if (slot_ >= 0 || !isatty(fd)) return false;
  int slot = 0;
  while (slot < kSlots && gSaved[slot].active) ++slot;
  if (slot == kSlots) return false;
  struct termios modes {};
  if (tcgetattr(fd, &modes) != 0) return false;
  gSaved[slot].fd = fd;
  gSaved[slot].modes = modes;
  gSaved[slot].active = 1;
  slot_ = slot;
  cfmakeraw(&modes);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSADRAIN, &modes);
  return true;
}

void RawMode::restore() {
  if (slot_ < 0) return;
  Saved& s = gSaved[slot_];
  if (s.active) tcsetattr(s.fd, TCSADRAIN, &s.modes);
  s.active = 0;
  slot_ = -1;
}

void restoreAllTerminals() {
  for (auto& s : gSaved)
    if (s.active) tcsetattr(s.fd, TCSANOW, &s.modes);
}

}  // namespace kit
