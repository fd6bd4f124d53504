#include "platform/cleanup.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/descriptor_io.h"
#include "platform/paths.h"

namespace platform {
namespace {

// How long a deferred signal may take through the program's own service loop
// before the handler's own exit takes over (a program busy without service,
// or a connection that no longer takes a goodbye message).
constexpr unsigned kGraceSeconds = 5;

constexpr int kFileSlots = 32;
constexpr std::size_t kPathMax = 4096;
struct FileSlot {
  FileIdentity id;
  char path[kPathMax] = {};
};
// The slots are set up by the compiler (constinit: zeroed memory, no start-up
// code), and whether each is in use is kept apart from its page-sized path,
// so that a program touches only the pages of the slots it uses, at its start
// and at its end.
constinit volatile sig_atomic_t gFileUsed[kFileSlots] = {};
constinit FileSlot gFiles[kFileSlots];

constexpr int kTerminalSlots = 4;
struct TerminalSlot {
  volatile sig_atomic_t used = 0;
  int fd = -1;
  struct termios modes {};
};
constinit TerminalSlot gTerminals[kTerminalSlots];

constexpr int kWriteSlots = 4;
constexpr std::size_t kWriteMax = 256;
struct WriteSlot {
  volatile sig_atomic_t used = 0;
  int fd = -1;
  std::size_t size = 0;
  char bytes[kWriteMax] = {};
};
constinit WriteSlot gWrites[kWriteSlots];

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGQUIT, SIGALRM};
constexpr int kMaxSignal = 65;
bool gIgnoredAtStart[kMaxSignal];
bool gInstalled = false;
int gPipe[2] = {-1, -1};
int (*gExitStatusFor)(int) = nullptr;
volatile sig_atomic_t gPending = 0;
// When the pending signal came, in monotonic milliseconds (a long is written
// at once on the machines we build for).
volatile long gPendingSinceMs = 0;

// Another kind of signal that follows the first this soon came with it (a
// board's hang-up often sends SIGHUP and SIGTERM together); the same one
// again, or any later one, shows that nobody is acting on the first.
constexpr long kTogetherMs = 1000;

long monotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);  // async-signal-safe
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Ends the program the way `sig` itself would, after the cleanup.
[[noreturn]] void endAsSignal(int sig) {
  runCleanup();
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  _exit(128 + sig);
}

[[noreturn]] void cleanExit(int status) {
  runCleanup();
  _exit(status);
}

void onSignal(int sig) {
  auto* statusFor = gExitStatusFor;
  if (!statusFor || sig == SIGQUIT) {
    if (sig > 0 && sig < kMaxSignal && gIgnoredAtStart[sig]) return;
    endAsSignal(sig);
  }
  if (sig == SIGALRM) cleanExit(statusFor(gPending ? gPending : SIGTERM));
  // A second signal while the first waits means nobody is acting on them,
  // unless it is another kind that came with the first.
  if (gPending) {
    if (sig == gPending || monotonicMs() - gPendingSinceMs >= kTogetherMs) cleanExit(statusFor(gPending));
    return;
  }
  gPendingSinceMs = monotonicMs();
  gPending = sig;
  const int saved = errno;
  if (gPipe[1] >= 0) (void)!::write(gPipe[1], "s", 1);
  errno = saved;
  ::alarm(kGraceSeconds);
}

void atExit() { runCleanup(); }

}  // namespace

void installCleanup() {
  if (gInstalled) return;
  gInstalled = true;
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
  for (int sig : kSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) gIgnoredAtStart[sig] = true;
    ::sigaction(sig, &sa, nullptr);
  }
  ::signal(SIGPIPE, SIG_IGN);
  std::atexit(atExit);
}

void deferSignals(int (*exitStatusFor)(int signal)) {
  installCleanup();
  gExitStatusFor = exitStatusFor;
}

int signalWakeFd() { return gPipe[0]; }

int takePendingSignal() {
  char buf[64];
  // The pipe does not wait: this empties it, a signal in between or not.
  if (gPipe[0] >= 0)
    while (readSome(gPipe[0], buf, sizeof buf) > 0) {
    }
  return gPending;
}

int removeAtExit(const std::string& path, const FileIdentity& id) {
  const std::string full = absolutePath(path);
  if (full.empty() || full.size() >= kPathMax) return -1;
  for (int i = 0; i < kFileSlots; ++i) {
    if (gFileUsed[i]) continue;
    std::memcpy(gFiles[i].path, full.c_str(), full.size() + 1);
    gFiles[i].id = id;
    gFileUsed[i] = 1;
    return i;
  }
  return -1;
}

void forgetRemoval(int handle) {
  if (handle >= 0 && handle < kFileSlots) gFileUsed[handle] = 0;
}

int restoreAtExit(int fd, const struct termios& modes) {
  for (int i = 0; i < kTerminalSlots; ++i) {
    if (gTerminals[i].used) continue;
    gTerminals[i].fd = fd;
    gTerminals[i].modes = modes;
    gTerminals[i].used = 1;
    return i;
  }
  return -1;
}

void forgetRestore(int handle) {
  if (handle >= 0 && handle < kTerminalSlots) gTerminals[handle].used = 0;
}

int writeAtExit(int fd, std::string_view bytes) {
  if (bytes.size() > kWriteMax) return -1;
  for (int i = 0; i < kWriteSlots; ++i) {
    if (gWrites[i].used) continue;
    gWrites[i].fd = fd;
    gWrites[i].size = bytes.size();
    std::memcpy(gWrites[i].bytes, bytes.data(), bytes.size());
    gWrites[i].used = 1;
    return i;
  }
  return -1;
}

void forgetWrite(int handle) {
  if (handle >= 0 && handle < kWriteSlots) gWrites[handle].used = 0;
}

void runCleanup() {
  for (auto& w : gWrites)
    if (w.used) {
      (void)!::write(w.fd, w.bytes, w.size);
      w.used = 0;
    }
  for (auto& t : gTerminals)
    if (t.used) {
      ::tcsetattr(t.fd, TCSANOW, &t.modes);
      t.used = 0;
    }
  for (int i = 0; i < kFileSlots; ++i)
    if (gFileUsed[i]) {
      removeIfSame(gFiles[i].path, gFiles[i].id);
      gFileUsed[i] = 0;
    }
}

}  // namespace platform
