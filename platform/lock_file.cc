#include "platform/lock_file.h"

#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "platform/cleanup.h"
#include "platform/exclusive_create.h"
#include "platform/file_identity.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// A lock goes stale when nobody removes it within this many one-second waits.
constexpr int kMaxWaits = 5;
// However many nodes queue for one file, no node waits longer than this many
// one-second waits in all before it takes the lock over.
constexpr int kMaxTotalWaits = 15;

// One lock this process created and has not released yet.
struct HeldLock {
  std::string lock;
  FileIdentity id;
  int exitHandle = -1;
};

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
    forgetRemoval(it->exitHandle);
    held.erase(it);
    return;
  }
}

// Notes the lock as ours and has every end of the program delete it, so a
// signal or an ending mid-work leaves no lock for the other nodes.
void remember(const std::string& lock, const UniqueFd& fd) {
  const FileIdentity id = identityOfFd(fd.get());
  if (!id.known) return;
  forget(lock);
  heldLocks().push_back({lock, id, removeAtExit(lock, id)});
}

// Takes over a lock nobody removed in time. A fresh empty file is renamed over
// the old one: the lock never disappears for the other nodes, and the old
// holder can see (by its identity) that the lock is no longer its own.
void takeOver(const std::string& lock) {
  // One fixed name rather than one per process: a taker killed between the
  // create and the rename leaves it behind, and the next taker reuses it
  // instead of littering the directory. Two takers at once: one rename wins.
  std::string work = lock + ".new";
  UniqueFd fd;
  if (!createOrTruncate(work, &fd)) return;
  if (!isRegularFile(lock) && pathExists(lock)) {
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
// Only a regular file counts as a lock; what stands there is followed when it
// is a link, as the create that follows would find the same thing.
struct LockSeen {
  bool present = false;
  FileIdentity id;
  bool operator==(const LockSeen&) const = default;
};

LockSeen look(const std::string& lock) {
  struct stat st;
  if (::stat(lock.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, identityOf(lock.c_str())};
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

// A lock counts as left behind only when the same lock file has stood through
// all five waits. When it goes and another node's lock takes its place, that
// node is alive and busy, and taking its lock over would let two nodes work on
// the file at once: the count starts again. The total keeps the wait bounded
// even when many nodes queue for one file.
void lockFile(const std::string& fileName, const WaitOneSecond& waitOne) {
  const std::string lock = lockName(fileName);
  int waits = 0, total = 0;
  LockSeen waitedOn = look(lock);
  for (;;) {
    while (waitedOn.present && waits < kMaxWaits) {
      waitOne();
      ++waits;
      ++total;
      LockSeen now = look(lock);
      if (now.present && !(now == waitedOn) && total < kMaxTotalWaits) waits = 0;
      waitedOn = now;
    }
    if (waitedOn.present) {
      takeOver(lock);
      return;
    }
    UniqueFd fd;
    switch (exclusiveCreate(lock, &fd)) {
      case CreateResult::Created:
        remember(lock, fd);
        return;
      case CreateResult::Error:
        return;  // e.g. a write-protected directory: go on without the lock
      case CreateResult::Exists:
        break;
    }
    // A directory or device of that name is no lock and cannot become ours.
    if (pathExists(lock) && !isRegularFile(lock)) return;
    // Another node was quicker: its lock is a live one, waited for afresh.
    waitedOn = look(lock);
    if (total < kMaxTotalWaits) waits = 0;
  }
}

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
  return held && identityOf(held->lock.c_str()) == held->id;
}

void sleepOneSecond(Clock& clock, std::int64_t unitMs) {
  if (unitMs <= 0) unitMs = 1000;
  const std::int64_t start = clock.wallMs() / unitMs;
  for (;;) {
    std::int64_t left = (start + 1) * unitMs - clock.wallMs();
    if (left <= 0) return;
    timespec ts{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
    ::nanosleep(&ts, nullptr);  // an interrupted sleep goes round again
  }
}

}  // namespace platform
