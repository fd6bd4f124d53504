#include "kit/session/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "kit/settings.h"
#include "kit/transport/raw_mode.h"

namespace kit {
namespace {

// How long a signal's ending may take through the service call before the
// handler's own exit takes over (a door busy without service calls, or a
// connection that no longer takes the goodbye message).
constexpr unsigned kGraceSeconds = 5;

constexpr int kFileSlots = 32;
constexpr int kPathMax = 4096;
struct FileSlot {
  volatile sig_atomic_t used = 0;
  FileIdentity id;
  char path[kPathMax];
};
FileSlot gFiles[kFileSlots];

volatile sig_atomic_t gPending = 0;
int gPipe[2] = {-1, -1};

int levelFor(int sig) {
  switch (sig) {
    case SIGHUP: return kCarrierLost;
    case SIGUSR1: return kReturnToBoard;
    default: return kSysopHangup;
  }
}

void unlinkRemembered() {
  for (auto& f : gFiles)
    if (f.used) unlinkIfSame(f.path, f.id);
}

[[noreturn]] void emergencyExit(int level) {
  restoreAllTerminals();
  unlinkRemembered();
  _exit(level);
}

void onSignal(int sig) {
  if (sig == SIGALRM) emergencyExit(gPending ? gPending : kSysopHangup);
  // A second signal while the first waits means nobody is acting on them.
  if (gPending) emergencyExit(gPending);
  gPending = levelFor(sig);
  const int saved = errno;
  if (gPipe[1] >= 0) (void)!write(gPipe[1], "s", 1);
  errno = saved;
  alarm(kGraceSeconds);
}

}  // namespace

FileIdentity identityOf(const char* path) {
  FileIdentity id;
  struct stat st;
  if (lstat(path, &st) == 0) {
    id.known = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  return id;
}

void unlinkIfSame(const char* path, const FileIdentity& id) {
  // lstat and unlink are async-signal-safe.
  struct stat st;
  if (id.known && (lstat(path, &st) != 0 || st.st_dev != id.dev || st.st_ino != id.ino)) return;
  unlink(path);
}

void installSignals() {
  if (gPipe[0] < 0 && pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGHUP, SIGALRM}) sigaddset(&sa.sa_mask, sig);
  for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGHUP, SIGALRM}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int signalWakeFd() { return gPipe[0]; }

int takePendingSignal() {
  char buf[64];
  if (gPipe[0] >= 0)
    while (read(gPipe[0], buf, sizeof buf) > 0) {
    }
  return gPending;
}

int rememberForSignalExit(const std::string& path) {
  if (path.size() >= kPathMax) return -1;
  for (int i = 0; i < kFileSlots; ++i) {
    if (gFiles[i].used) continue;
    std::memcpy(gFiles[i].path, path.c_str(), path.size() + 1);
    gFiles[i].id = identityOf(path.c_str());
    gFiles[i].used = 1;
    return i;
  }
  return -1;
}

void forgetForSignalExit(int slot) {
  if (slot >= 0 && slot < kFileSlots) gFiles[slot].used = 0;
}

void removeRememberedFiles() {
  unlinkRemembered();
  for (auto& f : gFiles) f.used = 0;
}

}  // namespace kit
