#include "door/core/lock.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/door_kit.h"
#include "platform/clock.h"
#include "platform/exclusive_create.h"
#include "platform/unique_fd.h"

namespace {

// A lock goes stale when nobody removes it within this many one-second waits.
constexpr int kMaxWaits = 5;
// However many nodes queue for one file, no node waits longer than this many
// one-second waits in all before it takes the lock over.
constexpr int kMaxTotalWaits = 15;

// One lock this process created and has not released yet.
struct HeldLock {
  std::string lock;
  dev_t dev = 0;
  ino_t ino = 0;
  int exitHandle = -1;
  int earlySlot = -1;
};

// Until the kit has started it neither deletes registered files when a signal
// ends the program nor when its start fails: the configuration file's lock,
// taken before the kit starts, needs a guard of its own for that time. Fixed
// buffers, because a signal handler may not allocate.
constexpr int kEarlySlots = 8;
constexpr std::size_t kEarlyPathMax = 4096;
char gEarlyPath[kEarlySlots][kEarlyPathMax];
dev_t gEarlyDev[kEarlySlots];
ino_t gEarlyIno[kEarlySlots];
volatile sig_atomic_t gEarlyUsed[kEarlySlots];

// Deletes the locks that are still ours; one another node has taken over in
// the meantime is theirs.
void removeEarlyLocks() {
  for (int i = 0; i < kEarlySlots; ++i) {
    struct stat st;
    if (gEarlyUsed[i] && ::stat(gEarlyPath[i], &st) == 0 && st.st_dev == gEarlyDev[i] &&
        st.st_ino == gEarlyIno[i])
      ::unlink(gEarlyPath[i]);
  }
}

void onEarlySignal(int sig) {
  removeEarlyLocks();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Called at most once: the kit's own handlers replace these when it starts.
void guardEarlyLocks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_handler = onEarlySignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&sa.sa_mask, sig);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    // A signal the program was told to ignore stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
  // A failed kit start ends the program with exit(), past the kit's cleanup.
  std::atexit(removeEarlyLocks);
}

int rememberEarly(const std::string& lock, const struct stat& st) {
  if (kit::started() || lock.size() >= kEarlyPathMax) return -1;
  guardEarlyLocks();
  for (int i = 0; i < kEarlySlots; ++i) {
    if (gEarlyUsed[i]) continue;
    std::memcpy(gEarlyPath[i], lock.c_str(), lock.size() + 1);
    gEarlyDev[i] = st.st_dev;
    gEarlyIno[i] = st.st_ino;
    gEarlyUsed[i] = 1;
    return i;
  }
  return -1;
}

std::vector<HeldLock>& heldLocks() {
  static std::vector<HeldLock> held;
  return held;
}

HeldLock* findHeld(const std::string& lock) {
  for (HeldLock& h : heldLocks())
    if (h.lock == lock) return &h;
  return nullptr;
}

void forget(const std::string& lock) {
  auto& held = heldLocks();
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it->lock != lock) continue;
    kit::keepOnExit(it->exitHandle);
    if (it->earlySlot >= 0) gEarlyUsed[it->earlySlot] = 0;
    held.erase(it);
    return;
  }
}

// Notes the lock as ours and has the program's end delete it, so a signal or
// the kit ending the program mid-work leaves no lock for the other nodes.
void remember(const std::string& lock, const platform::UniqueFd& fd) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return;
  forget(lock);
  heldLocks().push_back({lock, st.st_dev, st.st_ino, kit::removeOnExit(lock), rememberEarly(lock, st)});
}

// Takes over a lock nobody removed in time. A fresh empty file is renamed over
// the old one: the lock never disappears for the other nodes, and the old
// holder can see (by its inode) that the lock is no longer its own.
void takeOver(const std::string& lock) {
  // One fixed name rather than one per process: a taker killed between the
  // create and the rename leaves it behind, and the next taker reuses it
  // instead of littering the directory. Two takers at once: one rename wins.
  std::string work = lock + ".new";
  platform::UniqueFd fd;
  if (!platform::createOrTruncate(work, &fd)) return;
  if (!platform::isRegularFile(lock) && platform::pathExists(lock)) {
    // Something that is not a plain file has appeared under the lock's name.
    ::unlink(work.c_str());
    return;
  }
  if (::rename(work.c_str(), lock.c_str()) != 0) {
    ::unlink(work.c_str());
    return;
  }
  remember(lock, fd);
}

// The lock file as a waiting node sees it: there or not, and which file.
struct LockSeen {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

LockSeen look(const std::string& lock) {
  struct stat st;
  if (::stat(lock.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, st.st_dev, st.st_ino};
}

bool sameLock(const LockSeen& a, const LockSeen& b) {
  return a.present == b.present && a.dev == b.dev && a.ino == b.ino;
}

// The shared algorithm of lockFile and lockFileNoKit; `waitOne` waits for the
// next change of the whole-second clock.
//
// A lock counts as left behind only when the same lock file has stood through
// all five waits. When it goes and another node's lock takes its place, that
// node is alive and busy, and taking its lock over would let two nodes work on
// the file at once: the count starts again. The total keeps the wait bounded
// even when many nodes queue for one file.
void takeLock(const std::string& fileName, void (*waitOne)()) {
  const std::string lock = lockName(fileName);
  int waits = 0, total = 0;
  LockSeen waitedOn = look(lock);
  for (;;) {
    while (waitedOn.present && waits < kMaxWaits) {
      waitOne();
      ++waits;
      ++total;
      LockSeen now = look(lock);
      if (now.present && !sameLock(now, waitedOn) && total < kMaxTotalWaits) waits = 0;
      waitedOn = now;
    }
    if (waitedOn.present) {
      takeOver(lock);
      return;
    }
    platform::UniqueFd fd;
    switch (platform::exclusiveCreate(lock, &fd)) {
      case platform::CreateResult::Created:
        remember(lock, fd);
        return;
      case platform::CreateResult::Error:
        return;  // e.g. a write-protected directory: go on without the lock
      case platform::CreateResult::Exists:
        break;
    }
    // A directory or device of that name is no lock and cannot become ours.
    if (platform::pathExists(lock) && !platform::isRegularFile(lock)) return;
    // Another node was quicker: its lock is a live one, waited for afresh.
    waitedOn = look(lock);
    if (total < kMaxTotalWaits) waits = 0;
  }
}

void waitOneSecondWithKit() { kit::waitSeconds(1); }

// Blocks (never spins) until the whole-second count of the time-of-day clock
// changes; a second lasts kit::secondMs() milliseconds.
void waitOneSecondNoKit() {
  const std::int64_t unit = kit::secondMs() > 0 ? kit::secondMs() : 1000;
  platform::Clock& clock = platform::realClock();
  const std::int64_t start = clock.wallMs() / unit;
  for (;;) {
    std::int64_t now = clock.wallMs();
    std::int64_t left = (start + 1) * unit - now;
    if (left <= 0) return;
    timespec ts{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
    ::nanosleep(&ts, nullptr);  // an interrupted sleep goes round again
  }
}

}  // namespace

std::string lockName(const std::string& fileName) {
  if (fileName.empty()) return "X";
  // A name ending in X would be its own lock: a take-over would empty the
  // file and the unlock delete it.
  if (fileName.back() == 'X') return fileName + "X";
  std::string lock = fileName;
  lock.back() = 'X';
  return lock;
}

void lockFile(const std::string& fileName) { takeLock(fileName, waitOneSecondWithKit); }

void lockFileNoKit(const std::string& fileName) { takeLock(fileName, waitOneSecondNoKit); }

void unlockFile(const std::string& fileName) {
  const std::string lock = lockName(fileName);
  // A lock this process never made (another node won the take-over race, or
  // it could not be created) belongs to whoever holds it: deleting it would
  // let a third node in beside that holder.
  if (findHeld(lock) == nullptr) return;
  // A lock another node has taken over from us is theirs now: leave it.
  if (!lockStillHeld(fileName)) {
    forget(lock);
    return;
  }
  ::unlink(lock.c_str());
  forget(lock);
}

bool lockStillHeld(const std::string& fileName) {
  const HeldLock* held = findHeld(lockName(fileName));
  if (!held) return false;
  struct stat st;
  if (::stat(held->lock.c_str(), &st) != 0) return false;
  return st.st_dev == held->dev && st.st_ino == held->ino;
}
