#include "platform/descriptor_io.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace {

std::atomic<int> gSignals{0};
void countSignal(int) { gSignals.fetch_add(1); }

// A handler installed without SA_RESTART, as a program's own handlers may be:
// a read that is waiting comes back with EINTR when the signal arrives.
class SignalWithoutRestart {
 public:
  explicit SignalWithoutRestart(int sig) : sig_(sig) {
    struct sigaction sa {};
    sa.sa_handler = countSignal;
    sigemptyset(&sa.sa_mask);
    ok_ = ::sigaction(sig, &sa, &old_) == 0;
  }
  ~SignalWithoutRestart() { ::sigaction(sig_, &old_, nullptr); }
  bool ok() const { return ok_; }

 private:
  int sig_;
  struct sigaction old_ {};
  bool ok_ = false;
};

// Each step of the test waits at most this long for the other thread.
constexpr auto kStepLimit = std::chrono::seconds(5);

TEST(DescriptorIo, ReadSomeWaitsThroughSignals) {
  SignalWithoutRestart handler(SIGUSR2);
  ASSERT_TRUE(handler.ok());
  int fds[2];
  ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC));
  platform::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  std::atomic<bool> started{false}, done{false};
  ssize_t got = -2;
  int err = 0;
  char buf[8];
  std::thread reader([&] {
    started = true;
    got = platform::readSome(readEnd.get(), buf, sizeof buf);
    err = errno;
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + kStepLimit;
  while (!started && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  // Several signals, each handled before the next, with the reader given a
  // moment to be back in read(2) in between: one of them meets it waiting.
  gSignals = 0;
  for (int i = 1; i <= 5 && !done; ++i) {
    ASSERT_EQ(0, ::pthread_kill(reader.native_handle(), SIGUSR2));
    while (gSignals < i && !done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(done) << "the read came back before there was anything to read";
  ASSERT_EQ(3, ::write(writeEnd.get(), "abc", 3));
  reader.join();
  ASSERT_EQ(3, got) << "errno " << err;
  EXPECT_EQ("abc", std::string(buf, 3));
}

TEST(DescriptorIo, ReadSomeEndAndFailure) {
  int fds[2];
  ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC));
  platform::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  char buf[4];
  ASSERT_TRUE(platform::writeAll(writeEnd.get(), "xy"));
  writeEnd.reset();
  EXPECT_EQ(2, platform::readSome(readEnd.get(), buf, sizeof buf));
  EXPECT_EQ(0, platform::readSome(readEnd.get(), buf, sizeof buf));
  // A descriptor that does not wait and has nothing: the failure comes back.
  ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC | O_NONBLOCK));
  platform::UniqueFd emptyRead(fds[0]), emptyWrite(fds[1]);
  errno = 0;
  EXPECT_EQ(-1, platform::readSome(emptyRead.get(), buf, sizeof buf));
  EXPECT_EQ(EAGAIN, errno);
}

}  // namespace
