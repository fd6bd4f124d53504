// What the lock protocol needs from a file system shared by two machines,
// checked on the two mounts: an exclusive create has one winner among both
// machines, and a kernel lock (open-file-description, process-associated
// record lock, flock) taken through one mount holds through the other and
// ends when its holder closes the file or dies.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <thread>

#include "tests/gluster/rig.h"

namespace {

using gluster::SharedDir;
using gluster::TwoMachines;

// Runs `body` in a child process, another lock owner as another machine's
// program would be; its result is the child's exit status.
pid_t inChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

// The child's exit status; -1 (and the child killed) when it has not ended
// within `timeoutMs`.
int waitChild(pid_t pid, int timeoutMs = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool stillRunning(pid_t pid) {
  int status;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// An exclusive create as the lock protocol makes it: 0 created, 1 exists,
// 2 any other error.
int exclusiveCreate(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  return errno == EEXIST ? 1 : 2;
}

// Waits until `path` can be created exclusively (another mount removed it);
// how long that took, or -1 after `timeoutMs`.
double createOnceFree(const std::string& path, int timeoutMs = 5000) {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    int r = exclusiveCreate(path);
    if (r == 0) return msSince(started);
    if (r == 2 || msSince(started) > timeoutMs) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

TEST_F(TwoMachines, ExclusiveCreateThroughOneMountIsSeenThroughTheOther) {
  SharedDir dir(rig_);
  double slowest = 0;
  for (int round = 0; round < 100; ++round) {
    // Each machine creates first in turn.
    const std::string first = (round % 2 ? dir.b() : dir.a()) + "/ALIAS.IX";
    const std::string second = (round % 2 ? dir.a() : dir.b()) + "/ALIAS.IX";
    ASSERT_EQ(exclusiveCreate(first), 0) << "round " << round;
    ASSERT_EQ(exclusiveCreate(second), 1) << "round " << round << ": both machines created the lock";
    struct stat s1, s2;
    ASSERT_EQ(::stat(first.c_str(), &s1), 0);
    ASSERT_EQ(::stat(second.c_str(), &s2), 0);
    // A waiting node tells one lock file from the next by its inode.
    EXPECT_EQ(s1.st_ino, s2.st_ino) << "round " << round;
    ASSERT_EQ(::unlink(first.c_str()), 0);
    // Once removed on one machine, the lock must soon be free on the other,
    // or a waiter there would count a lock nobody holds as one standing.
    const double took = createOnceFree(second);
    ASSERT_GE(took, 0) << "round " << round << ": the lock removed through one mount still blocks the other";
    slowest = std::max(slowest, took);
    ASSERT_EQ(::unlink(second.c_str()), 0);
  }
  std::printf("a removed lock file was free on the other mount within %.1f ms (slowest of 100)\n", slowest);
}

TEST_F(TwoMachines, ExclusiveCreateRaceHasOneWinnerAmongBothMachines) {
  SharedDir dir(rig_);
  constexpr int kPerMachine = 4;
  for (int round = 0; round < 60; ++round) {
    const std::string name = "/ALIAS.OUX";
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> racers;
    for (int i = 0; i < 2 * kPerMachine; ++i) {
      const std::string path = (i % 2 ? dir.b() : dir.a()) + name;
      racers.push_back(inChild([&, path] {
        ::close(go[1]);
        char c;
        // Every racer starts when the test closes its end: read returns 0.
        if (::read(go[0], &c, 1) != 0) return 3;
        return exclusiveCreate(path);
      }));
    }
    ::close(go[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(go[1]);
    int winners = 0;
    for (pid_t p : racers) {
      int r = waitChild(p);
      ASSERT_TRUE(r == 0 || r == 1) << "round " << round << ": a racer ended with " << r;
      winners += r == 0;
    }
    ASSERT_EQ(winners, 1) << "round " << round;
    ASSERT_EQ(::unlink((dir.a() + name).c_str()), 0);
    // The next round starts when the removal shows on the other machine too.
    ASSERT_GE(createOnceFree(dir.b() + name), 0);
    ASSERT_EQ(::unlink((dir.b() + name).c_str()), 0);
  }
}

enum class Kind { Ofd, Record, Flock };

struct LockCase {
  const char* name;
  Kind kind;
};

// An exclusive lock on the whole file: 0 granted, 1 refused (held by
// another), 2 any other error.
int lockWhole(Kind kind, int fd, bool wait) {
  if (kind == Kind::Flock) {
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return 0;
    return errno == EWOULDBLOCK ? 1 : 2;
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const int cmd = kind == Kind::Ofd ? (wait ? F_OFD_SETLKW : F_OFD_SETLK) : (wait ? F_SETLKW : F_SETLK);
  if (::fcntl(fd, cmd, &fl) == 0) return 0;
  return errno == EAGAIN || errno == EACCES ? 1 : 2;
}

// In a child: opens `path` and takes the lock once (or waiting for it).
int lockIn(Kind kind, const std::string& path, bool wait) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 2;
  return lockWhole(kind, fd, wait);
}

// In a child: tries for up to five seconds; 0 once granted.
int lockSoon(Kind kind, const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 2;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    int r = lockWhole(kind, fd, false);
    if (r != 1 || msSince(started) > 5000) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// In a child: 0 when the file shows a write lock held by another owner.
int seesWriteLock(Kind kind, const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 2;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, kind == Kind::Ofd ? F_OFD_GETLK : F_GETLK, &fl) != 0) return 2;
  return fl.l_type == F_WRLCK ? 0 : 1;
}

// The case's name in gtest's messages rather than its bytes.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class KernelLocks : public TwoMachines, public ::testing::WithParamInterface<LockCase> {};

TEST_P(KernelLocks, ALockTakenThroughOneMountHoldsThroughTheOtherUntilClosedOrItsHolderDies) {
  const Kind kind = GetParam().kind;
  SharedDir dir(rig_);
  const std::string onA = dir.a() + "/ALIAS.IN", onB = dir.b() + "/ALIAS.IN";
  harness::writeFile(onA, "bob,caller.01\r\n");

  int held = ::open(onA.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(lockWhole(kind, held, false), 0);
  // Each child first closes its copy of the holder's descriptor: an
  // open-file-description lock or flock would be the child's too.
  EXPECT_EQ(waitChild(inChild([&] { ::close(held); return lockIn(kind, onB, false); })), 1)
      << "the lock held through mount A was granted again through mount B";
  if (kind != Kind::Flock) {
    EXPECT_EQ(waitChild(inChild([&] { ::close(held); return seesWriteLock(kind, onB); })), 0)
        << "mount B does not show the write lock held through mount A";
  }

  // A waiter on B gets the lock when the holder on A closes the file.
  pid_t waiter = inChild([&] { ::close(held); return lockIn(kind, onB, true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(stillRunning(waiter)) << "the waiter on mount B got the lock while mount A held it";
  ::close(held);
  EXPECT_EQ(waitChild(waiter), 0) << "the waiter on mount B did not get the lock after mount A closed it";

  // A holder killed outright: its lock ends with it, as evidence of life must.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = inChild([&] {
    int fd = ::open(onA.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || lockWhole(kind, fd, false) != 0) return 2;
    if (::write(ready[1], "L", 1) != 1) return 2;
    for (;;) ::pause();
  });
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the holder on mount A could not take the lock";
  ::close(ready[0]);
  EXPECT_EQ(waitChild(inChild([&] { return lockIn(kind, onB, false); })), 1)
      << "the lock of a live holder on mount A was granted through mount B";
  ::kill(holder, SIGKILL);
  EXPECT_EQ(waitChild(holder), 128 + SIGKILL);
  EXPECT_EQ(waitChild(inChild([&] { return lockSoon(kind, onB); })), 0)
      << "the lock of a killed holder on mount A still stands through mount B";
}

INSTANTIATE_TEST_SUITE_P(Mounts, KernelLocks,
                         ::testing::Values(LockCase{"OpenFileDescription", Kind::Ofd},
                                           LockCase{"RecordLock", Kind::Record}, LockCase{"Flock", Kind::Flock}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
