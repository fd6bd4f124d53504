#include "platform/lock_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/cleanup.h"
#include "platform/file_identity.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// The step of every lock wait: a holder killed is followed within one step.
constexpr int kStepMs = 100;
// However many nodes queue for one file, and however long a live holder
// works, no node waits longer than this for a lock: then the files are busy.
constexpr int kMaxWaitMs = 15000;
// Where the kernel cannot tell whether the holder lives, a lock file this
// much older than a file just written beside it counts as left behind.
constexpr std::int64_t kStaleAgeNs = 5'000'000'000;

// One lock this process holds: the name, the file it made there, and the
// descriptor that keeps the kernel lock on it.
struct HeldLock {
  std::string lock;
  FileIdentity id;
  UniqueFd fd;
  bool kernelLocked = false;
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

// Forgets the lock, closing its descriptor, which frees the kernel lock.
void forget(const std::string& lock) {
  auto& held = heldLocks();
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it->lock != lock) continue;
    forgetRemoval(it->exitHandle);
    held.erase(it);
    return;
  }
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
  return name;
}

// An error of F_OFD_* that means the file system keeps no such locks.
bool noLocksHere(int err) { return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

struct flock wholeFile(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  fl.l_pid = 0;
  return fl;
}

enum class KernelLock { Taken, Refused, NotKept };

KernelLock takeKernelLock(int fd) {
  struct flock fl = wholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return KernelLock::Taken;
  return noLocksHere(errno) ? KernelLock::NotKept : KernelLock::Refused;
}

// A file of our own, locked and holding our line: ready to be put at the
// lock's name. It is not flushed to the disk: the evidence of life is the
// kernel lock, which no power cut outlives, and the line is read only once
// that lock is gone; a lock file that lost its line in a crash is judged by
// its age like any lock without one. A flush here would cost every lock a
// journal commit (most of a start-up on a disk). `kernelLocked` tells whether the file system keeps the lock.
struct FreshLock {
  UniqueFd fd;
  FileIdentity id;
  bool kernelLocked = false;
};

bool fillFresh(FreshLock& fresh) {
  // Writable by the group whatever the umask: on a board whose nodes run as
  // several users of one group, a node must be able to take the kernel lock
  // on a dead node's lock file to take it over.
  (void)::fchmod(fresh.fd.get(), 0664);
  const KernelLock k = takeKernelLock(fresh.fd.get());
  if (k == KernelLock::Refused) return false;
  fresh.kernelLocked = k == KernelLock::Taken;
  const std::string line = lockOwnerLine();
  if (::write(fresh.fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  fresh.id = identityOfFd(fresh.fd.get());
  return fresh.id.known;
}

// Makes the fresh file under a name of its own beside the lock. A file of
// that name is a leftover of an earlier process of our host and process
// number, dead since: it is removed.
bool makeFresh(const std::string& lock, std::string& name, FreshLock& fresh) {
  name = lock + "." + hostNameInFileNames() + "." + std::to_string(::getpid()) + ".new";
  for (int tries = 0; tries < 2; ++tries) {
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      fresh.fd.reset(fd);
      break;
    }
    if (errno != EEXIST) return false;
    ::unlink(name.c_str());
  }
  if (!fresh.fd) return false;
  if (!fillFresh(fresh)) {
    ::unlink(name.c_str());
    return false;
  }
  return true;
}

// Keeps the lock as ours and has every end of the program delete it, so a
// signal or an ending mid-work leaves no lock for the other nodes.
void remember(const std::string& lock, FreshLock fresh) {
  forget(lock);
  HeldLock h;
  h.lock = lock;
  h.id = fresh.id;
  h.fd = std::move(fresh.fd);
  h.kernelLocked = fresh.kernelLocked;
  h.exitHandle = removeAtExit(lock, h.id);
  heldLocks().push_back(std::move(h));
}

enum class Create { Made, Exists, Error };

// Where the file system has unnamed files (O_TMPFILE: the local ones, tmpfs),
// the fresh lock has no name until it becomes the lock: a process killed on
// the way leaves nothing behind. Returns false when there are none here.
bool createUnnamed(const std::string& lock, Create& result) {
  UniqueFd fd(::open(directoryOf(lock).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
  if (!fd) return false;
  FreshLock fresh;
  fresh.fd = std::move(fd);
  if (!fillFresh(fresh)) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fresh.fd.get());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, lock.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno != EEXIST) return false;
    result = Create::Exists;
    return true;
  }
  result = Create::Made;
  remember(lock, std::move(fresh));
  return true;
}

void sweepLeftovers(const std::string& lock);

// Puts a fresh lock at the lock's name if there is none: link() fails with
// EEXIST as an exclusive create would. A file system without hard links gets
// the exclusive create itself; the moment before its line is written is
// harmless, because a lock file without the line is judged by its age.
Create createLock(const std::string& lock) {
  Create unnamed;
  if (createUnnamed(lock, unnamed)) return unnamed;
  std::string name;
  FreshLock fresh;
  if (!makeFresh(lock, name, fresh)) return Create::Error;
  const int handle = removeAtExit(name, fresh.id);
  Create result = Create::Made;
  if (::link(name.c_str(), lock.c_str()) != 0) {
    const int err = errno;
    if (err == EEXIST || err == ENOENT) {
      // ENOENT: our fresh file went before its link (a sweeper judged it
      // wrongly); the caller looks again and tries afresh.
      result = Create::Exists;
    } else if (err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS) {
      fresh = FreshLock();
      int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0) {
        result = errno == EEXIST ? Create::Exists : Create::Error;
      } else {
        fresh.fd.reset(fd);
        if (!fillFresh(fresh)) {
          ::unlink(lock.c_str());
          result = Create::Error;
        }
      }
    } else {
      result = Create::Error;
    }
  }
  ::unlink(name.c_str());
  forgetRemoval(handle);
  if (result == Create::Made) {
    remember(lock, std::move(fresh));
    sweepLeftovers(lock);
  }
  return result;
}

// The lock file as a waiting node finds it.
enum class Seen {
  Gone,        ///< nothing there (any more)
  NotALock,    ///< a directory, a link, a device: no lock, never ours
  Alive,       ///< its holder keeps the kernel lock, or it is too young to judge
  Dead,        ///< the kernel says its holder is gone
  Stale,       ///< no kernel answer, and older than a file just written
};

struct Look {
  Seen seen = Seen::Gone;
  FileIdentity id;
};

// Network file systems whose locks another machine may not see (NFS mounted
// without lock support, SMB): a free kernel lock on a lock file of another
// host proves nothing there.
bool locksMayBeLocal(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x01021997UL:  // 9P
      return true;
    default:
      return false;
  }
}

// The host named by a holder's line, empty when the file holds no such line
// (a lock of an older program, or one still being written).
std::string holderHost(int fd) {
  char buf[300];
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return {};
  std::string_view text(buf, static_cast<std::size_t>(n));
  constexpr std::string_view kWord = "velmo ";
  if (text.substr(0, kWord.size()) != kWord) return {};
  text.remove_prefix(kWord.size());
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits >= text.size() || text[digits] != '@') return {};
  text.remove_prefix(digits + 1);
  const std::size_t end = text.find('\r');
  if (end == std::string_view::npos || end == 0 || text.substr(end) != "\r\n") return {};
  return std::string(text.substr(0, end));
}

std::int64_t nsOf(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The time of change the file system gives a file written beside the lock
// now, so that ages are measured by its clock and the machines' clocks play
// no part. False when no probe can be made (a directory we cannot write).
bool probeNow(const std::string& lock, std::int64_t& ns) {
  const std::string probe = lock + "." + hostNameInFileNames() + "." + std::to_string(::getpid()) + ".age";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, "\r\n", 2) == 2;
  struct stat st;
  const bool stated = written && ::fstat(fd, &st) == 0;
  ::close(fd);
  ::unlink(probe.c_str());
  if (stated) ns = nsOf(st.st_mtim);
  return stated;
}

// Whether the lock file is older than kStaleAgeNs by the file system's own
// clock. No probe means no take-over either: too young.
bool olderThanStale(const std::string& lock, const struct stat& lockStat) {
  std::int64_t now = 0;
  return probeNow(lock, now) && now - nsOf(lockStat.st_mtim) >= kStaleAgeNs;
}

// The maker of a file named "<lock>.<host>.<pid>.<kind>", when it is a
// process of this machine: alive or not. Unknown for another machine's.
enum class Maker { Alive, Dead, Unknown };

Maker makerOf(std::string_view rest) {
  // rest is "<host>.<pid>.<kind>"; host names may hold dots, the pid not.
  const std::size_t kindDot = rest.rfind('.');
  if (kindDot == std::string_view::npos) return Maker::Unknown;
  const std::size_t pidDot = rest.rfind('.', kindDot - 1);
  if (pidDot == std::string_view::npos || kindDot == 0) return Maker::Unknown;
  if (rest.substr(0, pidDot) != hostNameInFileNames()) return Maker::Unknown;
  long pid = 0;
  for (char c : rest.substr(pidDot + 1, kindDot - pidDot - 1)) {
    if (c < '0' || c > '9' || pid > 100000000) return Maker::Unknown;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0) return Maker::Unknown;
  if (pid == ::getpid()) return Maker::Alive;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH ? Maker::Dead : Maker::Alive;
}

// Removes the fresh files and age probes that nodes killed on the way left
// beside the lock, where the file system has no unnamed files. One made by a
// process of this machine goes when that process is gone. Another machine's
// fresh file carries its maker's kernel lock from just after its create until
// it is linked and renamed away, and its line from just after that: free of
// the lock with the line in it, its maker is dead; without the line it is
// judged by its age, as a lock is.
void sweepLeftovers(const std::string& lock) {
  const std::string dir = directoryOf(lock);
  const std::string prefix = baseName(lock) + ".";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
        (name.ends_with(".new") || name.ends_with(".age")))
      names.emplace_back(name);
  }
  ::closedir(d);
  std::int64_t now = 0;
  bool probed = false;
  for (const std::string& name : names) {
    const Maker maker = makerOf(std::string_view(name).substr(prefix.size()));
    if (maker == Maker::Alive) continue;
    const std::string path = dir + "/" + name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bool dead = maker == Maker::Dead;
    if (!dead) {
      struct flock fl = wholeFile(F_WRLCK);
      const bool answered = ::fcntl(fd.get(), F_OFD_GETLK, &fl) == 0;
      if (answered && fl.l_type != F_UNLCK) continue;  // its maker is at work
      dead = answered && !holderHost(fd.get()).empty();
    }
    if (!dead) {
      if (!probed) {
        probed = true;
        if (!probeNow(lock, now)) now = 0;
      }
      dead = now != 0 && now - nsOf(st.st_mtim) >= kStaleAgeNs;
    }
    if (dead) removeIfSame(path.c_str(), identityOfFd(fd.get()));
  }
}

Look look(const std::string& lock, UniqueFd& fd) {
  Look l;
  fd.reset(::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd) {
    if (errno == ENOENT) return l;
    // Unreadable: what stands there decides, by its age alone.
    if (::lstat(lock.c_str(), &st) != 0) return l;
    l.seen = !S_ISREG(st.st_mode) ? Seen::NotALock : olderThanStale(lock, st) ? Seen::Stale : Seen::Alive;
    l.id = identityOf(lock.c_str());
    return l;
  }
  if (::fstat(fd.get(), &st) != 0) return l;
  if (!S_ISREG(st.st_mode)) {
    l.seen = Seen::NotALock;
    return l;
  }
  l.id = identityOfFd(fd.get());
  struct flock fl = wholeFile(F_WRLCK);
  if (::fcntl(fd.get(), F_OFD_GETLK, &fl) == 0) {
    if (fl.l_type != F_UNLCK) {
      l.seen = Seen::Alive;
      return l;
    }
    const std::string host = holderHost(fd.get());
    if (!host.empty() && (host == hostName() || !locksMayBeLocal(fd.get()))) {
      l.seen = Seen::Dead;
      return l;
    }
    // No line (an older program's lock, or a file system without links
    // between its create and its line), or another machine's lock where
    // its kernel lock may be invisible to us: judged by age.
  }
  l.seen = olderThanStale(lock, st) ? Seen::Stale : Seen::Alive;
  return l;
}

// Takes over the lock file `l` describes. The kernel keeps
// two takers apart: each first takes a write lock on the old file itself,
// which only one can; the other sees it held and waits. The winner checks
// that the name still stands for that old file, then renames its fresh,
// already locked file over it.
bool takeOver(const std::string& lock, const Look& l) {
  UniqueFd old(::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (old && !(identityOfFd(old.get()) == l.id)) return false;
  KernelLock k = old ? takeKernelLock(old.get()) : KernelLock::NotKept;
  if (k == KernelLock::Refused) return false;
  // Without the old file's lock (no write access to it, or no locks on this
  // file system) only a lock judged by its age is taken, unguarded.
  if (k == KernelLock::NotKept && l.seen != Seen::Stale) {
    struct stat st;
    if (::lstat(lock.c_str(), &st) != 0 || !olderThanStale(lock, st)) return false;
  }
  if (!(identityOf(lock.c_str()) == l.id)) return false;
  std::string name;
  FreshLock fresh;
  if (!makeFresh(lock, name, fresh)) return false;
  const int handle = removeAtExit(name, fresh.id);
  const bool renamed = ::rename(name.c_str(), lock.c_str()) == 0;
  if (!renamed) ::unlink(name.c_str());
  forgetRemoval(handle);
  if (renamed) {
    remember(lock, std::move(fresh));
    sweepLeftovers(lock);
  }
  return renamed;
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

std::string hostNameInFileNames() {
  std::string h = hostName();
  if (h.size() > 64) h.resize(64);
  for (char& c : h)
    if (!isLowerAscii(c) && !isUpperAscii(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_' && c != '.') c = '_';
  return h;
}

std::string lockOwnerLineOf(long pid) { return "velmo " + std::to_string(pid) + "@" + hostName() + "\r\n"; }

std::string lockOwnerLine() { return lockOwnerLineOf(::getpid()); }

LockResult lockFile(const std::string& fileName, const LockWait& wait) {
  const std::string lock = lockName(fileName);
  int waitedMs = 0;
  // A lock that comes and goes between our create and our look is tried
  // again at once, a few times, before the next step waits.
  int quickTries = 0;
  for (;;) {
    switch (createLock(lock)) {
      case Create::Made:
        return LockResult::Held;
      case Create::Error:
        return LockResult::Unavailable;  // e.g. a write-protected directory
      case Create::Exists:
        break;
    }
    // Kept open until the next look: the file's number cannot go to another
    // file before a take-over compares identities.
    UniqueFd fd;
    const Look l = look(lock, fd);
    switch (l.seen) {
      case Seen::NotALock:
        return LockResult::Unavailable;
      case Seen::Gone:
        if (++quickTries < 10) continue;
        break;
      case Seen::Dead:
      case Seen::Stale:
        if (takeOver(lock, l)) return LockResult::Held;
        break;  // another taker won: its lock is a live one
      case Seen::Alive:
        break;
    }
    quickTries = 0;
    if (waitedMs >= kMaxWaitMs) return LockResult::Busy;
    wait(kStepMs);
    waitedMs += kStepMs;
  }
}

void unlockFile(const std::string& fileName) {
  const std::string lock = lockName(fileName);
  // A lock this process never made (another node won the take-over race, or
  // it could not be created) belongs to whoever holds it: deleting it would
  // let a third node in beside that holder.
  HeldLock* held = findHeld(lock);
  if (held == nullptr) return;
  // The name is unlinked while our kernel lock still stands, so a waiter
  // never finds our file at the name without it; then the descriptor closes.
  if (identityOf(lock.c_str()) == held->id) ::unlink(lock.c_str());
  forget(lock);
}

bool lockStillHeld(const std::string& fileName) {
  const HeldLock* held = findHeld(lockName(fileName));
  if (!held || !(identityOf(held->lock.c_str()) == held->id)) return false;
  if (!held->kernelLocked) return true;
  // Our own kernel lock never conflicts with us through our descriptor; a
  // second open of the file sees it as any other node does.
  UniqueFd other(::open(held->lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!other || !(identityOfFd(other.get()) == held->id)) return false;
  struct flock fl = wholeFile(F_WRLCK);
  if (::fcntl(other.get(), F_OFD_GETLK, &fl) != 0) return noLocksHere(errno);
  return fl.l_type != F_UNLCK;
}

void sleepMs(std::int64_t ms) {
  if (ms <= 0) return;
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  timespec until = now;
  until.tv_sec += static_cast<time_t>(ms / 1000);
  until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  // An interrupted sleep goes round again, to the same end.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace platform
