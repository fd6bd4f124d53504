#include "platform/descriptor_io.h"
#include "platform/directory.h"
#include "platform/lock_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/cleanup.h"
#include "platform/file_identity.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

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
// that name is a leftover of an earlier process with our host name and
// number: it is removed (were its maker alive, on another machine or in
// another container with both the same, its link or rename then fails and it
// looks again).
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
  // A directory that said no once (a network file system) is not asked again:
  // on such a one every question is a round trip to the server.
  static std::string refusedIn;
  const std::string dir = directoryOf(lock);
  if (dir == refusedIn) return false;
  UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
  if (!fd) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) refusedIn = dir;
    return false;
  }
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

void sweepLeftovers(const std::string& lock, const LockTimes& times);

// Puts a fresh lock at the lock's name if there is none: link() fails with
// EEXIST as an exclusive create would. A file system without hard links gets
// the exclusive create itself; the moment before its line is written is
// harmless, because a lock file without the line is judged by its age.
Create createLock(const std::string& lock, const LockTimes& times) {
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
    sweepLeftovers(lock, times);
  }
  return result;
}

// The lock file as a waiting node finds it.
enum class Seen {
  Gone,        ///< nothing there (any more)
  NotALock,    ///< a directory, a link, a device: no lock, never ours
  Alive,       ///< its holder keeps the kernel lock, or nobody can tell
  Young,       ///< judged by its age (no kernel answer, or no line), too young so far
  Dead,        ///< the kernel says its holder is gone
  Stale,       ///< judged by its age, and old enough
};

struct Look {
  Seen seen = Seen::Gone;
  FileIdentity id;
  std::int64_t mtimeNs = 0;
  std::int64_t size = 0;
};

// Network file systems whose locks another machine may not see (NFS mounted
// without lock support, SMB): a free kernel lock on a lock file of another
// host proves nothing there.
bool othersLocksMayBeUnseen(int fd) {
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

// Whether a file whose time of change is `mtimeNs` is at least `ageMs` old
// by the file system's own clock. No probe means no take-over either: too
// young. A time of change in the future never is: the caller's own watch
// (Watch below) ends that.
bool olderThan(const std::string& lock, std::int64_t mtimeNs, int ageMs) {
  std::int64_t now = 0;
  return probeNow(lock, now) && now - mtimeNs >= std::int64_t{ageMs} * 1'000'000;
}

// What the kernel knows of locks on a lock file we may not open.
enum class Listed { Held, Free, Unknown };

// Whether the kernel's own list of the machine's locks (/proc/locks) speaks
// for this file system: where the local kernel keeps every lock on it, the
// list names each one by the file's device and inode, whoever holds it. On
// network and cluster file systems (NFS, FUSE, SMB, ...) the locks of other
// machines are not in it; on overlays the device and inode it shows need not
// be those stat() shows. False there: the list cannot tell. `byInodeOnly`
// is set where the list's device is the file system's while stat() shows a
// subvolume's (btrfs): the inode alone is compared, which can only make an
// unrelated lock count as this one's.
bool listSpeaksFor(const std::string& lock, bool& byInodeOnly) {
  struct statfs fs;
  if (::statfs(lock.c_str(), &fs) != 0) return false;
  byInodeOnly = false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x01021994UL:  // tmpfs
    case 0x858458F6UL:  // ramfs
    case 0xF2F52010UL:  // f2fs
    case 0x3153464AUL:  // jfs
    case 0x52654973UL:  // reiserfs
      return true;
    case 0x9123683EUL:  // btrfs
      byInodeOnly = true;
      return true;
    default:
      return false;
  }
}

// One line of /proc/locks names its file as "MAJ:MIN:INODE", the device's
// numbers in hexadecimal (at least two digits each) and the inode in
// decimal: "1: OFDLCK ADVISORY  WRITE -1 08:01:1234 0 EOF". False when the
// line has no such word (a lock without a file, "<none>").
bool lockedFileOf(std::string_view line, unsigned long& maj, unsigned long& min, unsigned long long& ino) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    const std::string word(line.substr(pos, end - pos));
    pos = end;
    const std::size_t first = word.find(':');
    if (first == std::string::npos || first == 0) continue;
    const std::size_t second = word.find(':', first + 1);
    if (second == std::string::npos || second == first + 1 || second + 1 >= word.size()) continue;
    char* stop = nullptr;
    maj = std::strtoul(word.c_str(), &stop, 16);
    if (stop != word.c_str() + first) continue;
    min = std::strtoul(word.c_str() + first + 1, &stop, 16);
    if (stop != word.c_str() + second) continue;
    ino = std::strtoull(word.c_str() + second + 1, &stop, 10);
    if (*stop != '\0') continue;
    return true;
  }
  return false;
}

// Whether some process of this machine holds a kernel lock on the file `st`
// describes, from the kernel's list: every kind counts (OFD, POSIX, flock,
// leases, and those still waiting for one), as any of them may be a holder's
// evidence of life. Unknown where the list cannot tell (see listSpeaksFor)
// or cannot be read.
Listed listedLock(const std::string& lock, const struct stat& st) {
  bool byInodeOnly = false;
  if (!listSpeaksFor(lock, byInodeOnly)) return Listed::Unknown;
  UniqueFd fd(::open("/proc/locks", O_RDONLY | O_CLOEXEC));
  if (!fd) return Listed::Unknown;
  // The list grows with the machine's locks; past this it is not read whole.
  constexpr std::size_t kMaxList = 8u << 20;
  std::string text;
  // One byte past the bound tells a list of exactly kMaxList from a longer one.
  if (!readToEnd(fd.get(), text, kMaxList + 1) || text.size() > kMaxList) return Listed::Unknown;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) end = rest.size();
    unsigned long maj = 0, min = 0;
    unsigned long long ino = 0;
    if (lockedFileOf(rest.substr(0, end), maj, min, ino) && ino == static_cast<unsigned long long>(st.st_ino) &&
        (byInodeOnly || (maj == major(st.st_dev) && min == minor(st.st_dev))))
      return Listed::Held;
    rest.remove_prefix(std::min(rest.size(), end + 1));
  }
  return Listed::Free;
}

// Removes the fresh files and age probes that nodes killed on the way left
// beside the lock, where the file system has no unnamed files. Each is
// judged by its kernel lock, never by the process number in its name (the
// number may have gone to another process since, or belong to a process of
// another machine or container with the same host name):
// - a fresh file carries its maker's kernel lock from just after its create
//   until the maker lets go of the lock it became: locked, its maker is at
//   work;
// - free of the lock with a holder's line in it, its maker is gone;
// - free and without a line (an age probe, which is never locked, or a fresh
//   file in the moment between its create and its lock), it goes once it is
//   `leftoverAgeMs` old;
// - where the file system keeps no kernel locks, once it is `staleAgeMs` old.
void sweepLeftovers(const std::string& lock, const LockTimes& times) {
  const std::string dir = directoryOf(lock);
  const std::string prefix = baseName(lock) + ".";
  std::vector<std::string> names;
  for (std::string& name : directoryNames(dir, prefix))
    if (name.ends_with(".new") || name.ends_with(".age")) names.push_back(std::move(name));
  std::int64_t now = 0;
  bool probed = false;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    struct flock fl = wholeFile(F_WRLCK);
    const bool answered = ::fcntl(fd.get(), F_OFD_GETLK, &fl) == 0;
    if (answered && fl.l_type != F_UNLCK) continue;  // its maker is at work
    bool gone = answered && !holderHost(fd.get()).empty();
    if (!gone) {
      if (!probed) {
        probed = true;
        if (!probeNow(lock, now)) now = 0;
      }
      const int ageMs = answered ? times.leftoverAgeMs : times.staleAgeMs;
      gone = now != 0 && now - nsOf(st.st_mtim) >= std::int64_t{ageMs} * 1'000'000;
    }
    if (gone) removeIfSame(path.c_str(), identityOfFd(fd.get()));
  }
}

// What a lock file judged by its age is: stale when older than the stale
// age by the file system's clock, young until then.
Seen byAge(const std::string& lock, const Look& l, const LockTimes& times) {
  return olderThan(lock, l.mtimeNs, times.staleAgeMs) ? Seen::Stale : Seen::Young;
}

void noteFile(Look& l, const struct stat& st) {
  l.mtimeNs = nsOf(st.st_mtim);
  l.size = static_cast<std::int64_t>(st.st_size);
}

// Looks at the lock file. One that cannot be opened (a file of another
// user's, mode 0600) is judged by the kernel's list of locks, and is live
// wherever that list cannot tell.
Look look(const std::string& lock, UniqueFd& fd, const LockTimes& times) {
  Look l;
  fd.reset(::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd) {
    if (errno == ENOENT) return l;
    if (::lstat(lock.c_str(), &st) != 0) return l;
    if (!S_ISREG(st.st_mode)) {
      l.seen = Seen::NotALock;
      return l;
    }
    l.id = identityOf(lock.c_str());
    noteFile(l, st);
    // Its line cannot be read: a lock without one, if the kernel says
    // nobody holds it; live while a holder may still keep its kernel lock.
    l.seen = listedLock(lock, st) == Listed::Free ? byAge(lock, l, times) : Seen::Alive;
    return l;
  }
  if (::fstat(fd.get(), &st) != 0) return l;
  if (!S_ISREG(st.st_mode)) {
    l.seen = Seen::NotALock;
    return l;
  }
  l.id = identityOfFd(fd.get());
  noteFile(l, st);
  struct flock fl = wholeFile(F_WRLCK);
  if (::fcntl(fd.get(), F_OFD_GETLK, &fl) == 0) {
    if (fl.l_type != F_UNLCK) {
      l.seen = Seen::Alive;
      return l;
    }
    const std::string host = holderHost(fd.get());
    if (!host.empty() && (host == hostName() || !othersLocksMayBeUnseen(fd.get()))) {
      l.seen = Seen::Dead;
      return l;
    }
    // No line (an older program's lock, or a file system without links
    // between its create and its line), or another machine's lock where
    // its kernel lock may be invisible to us: judged by age.
  }
  l.seen = byAge(lock, l, times);
  return l;
}

// A lock file judged by its age whose time of change is in the future (a
// clock set wrong, a file copied from another machine) would never grow old
// by the file system's clock. So the waiting call also keeps its own watch:
// a file it has seen unchanged (the same file, time of change and size) for
// the stale age on its own monotonic clock is as old as that, whatever the
// clocks say.
class Watch {
 public:
  bool unchangedFor(const Look& l, int ms) {
    const std::int64_t now = monotonicNowMs();
    if (!watching_ || !(id_ == l.id) || mtimeNs_ != l.mtimeNs || size_ != l.size) {
      watching_ = true;
      id_ = l.id;
      mtimeNs_ = l.mtimeNs;
      size_ = l.size;
      sinceMs_ = now;
    }
    return now - sinceMs_ >= ms;
  }

 private:
  static std::int64_t monotonicNowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
  }
  bool watching_ = false;
  FileIdentity id_;
  std::int64_t mtimeNs_ = 0, size_ = 0, sinceMs_ = 0;
};

// Takes over the lock file `l` describes. The kernel keeps two takers apart:
// each first takes a write lock on the old file itself, which only one can;
// the other sees it held and waits. The winner checks that the name still
// stands for that old file, then renames its fresh, already locked file over
// it. A taker that may not write the old file cannot lock it: it goes on only
// while the old file is still free of every kernel lock, so a taker that did
// lock it is waited for (two such takers of one file are not kept apart; the
// loser's change then sees, before its rename, that the lock is not its own).
bool takeOver(const std::string& lock, const Look& l, const LockTimes& times) {
  UniqueFd old(::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  KernelLock k = KernelLock::NotKept;
  if (old) {
    k = takeKernelLock(old.get());
  } else {
    old.reset(::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (old) {
      struct flock fl = wholeFile(F_WRLCK);
      if (::fcntl(old.get(), F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) k = KernelLock::Refused;
    } else {
      // Not even readable: the kernel's list must still show it free.
      struct stat st;
      if (::lstat(lock.c_str(), &st) != 0 || listedLock(lock, st) != Listed::Free) return false;
    }
  }
  if (old && !(identityOfFd(old.get()) == l.id)) return false;
  if (k == KernelLock::Refused) return false;
  // A dead holder's lock taken without the old file's kernel lock (it may
  // not be written, or this file system keeps no locks) must also be old:
  // the kernel's word alone does not keep two such takers apart.
  if (k == KernelLock::NotKept && l.seen == Seen::Dead && !olderThan(lock, l.mtimeNs, times.staleAgeMs)) return false;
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
    sweepLeftovers(lock, times);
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

std::string lockOwnerLineOf(long pid) { return "velmo " + std::to_string(pid) + "@" + hostName() + "\r\n"; }

std::string lockOwnerLine() { return lockOwnerLineOf(::getpid()); }

LockResult lockFile(const std::string& fileName, const LockWait& wait, const LockTimes& times) {
  const std::string lock = lockName(fileName);
  LockTimes t = times;
  t.maxWaitMs = std::max(0, t.maxWaitMs);
  t.stepMs = std::max(1, t.stepMs);
  t.staleAgeMs = std::max(0, t.staleAgeMs);
  t.leftoverAgeMs = std::max(0, t.leftoverAgeMs);
  int waitedMs = 0;
  Watch watch;
  // A lock that comes and goes between our create and our look is tried
  // again at once, a few times, before the next step waits.
  int quickTries = 0;
  for (;;) {
    switch (createLock(lock, t)) {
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
    Look l = look(lock, fd, t);
    if (l.seen == Seen::Young && watch.unchangedFor(l, t.staleAgeMs)) l.seen = Seen::Stale;
    switch (l.seen) {
      case Seen::NotALock:
        return LockResult::Unavailable;
      case Seen::Gone:
        if (++quickTries < 10) continue;
        break;
      case Seen::Dead:
      case Seen::Stale:
        if (takeOver(lock, l, t)) return LockResult::Held;
        break;  // another taker won: its lock is a live one
      case Seen::Young:
      case Seen::Alive:
        break;
    }
    quickTries = 0;
    if (waitedMs >= t.maxWaitMs) return LockResult::Busy;
    // The last step is cut to what is left, so that Busy comes after the
    // whole wait and not a step later.
    const int step = std::min(t.stepMs, t.maxWaitMs - waitedMs);
    wait(step);
    waitedMs += step;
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

LockTimes lockTimesOfSecond(int secondMs) {
  LockTimes times;
  times.staleAgeMs = static_cast<int>(std::int64_t{times.staleAgeMs} * secondMs / 1000);
  times.leftoverAgeMs = static_cast<int>(std::int64_t{times.leftoverAgeMs} * secondMs / 1000);
  return times;
}

}  // namespace platform
