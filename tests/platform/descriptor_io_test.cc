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
#include "tests/harness/process.h"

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

// A file longer than one read's buffer, read whole or up to a limit, from
// where its descriptor stands, appended to what the text holds.
TEST(DescriptorIo, ReadToEndStopsAtTheEndOrTheLimit) {
  harness::TempDir dir;
  std::string content;
  for (int i = 0; content.size() < 40000; ++i) content += std::to_string(i) + ",";
  dir.write("f", content);
  const std::size_t all = content.size();
  constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
  struct Case {
    const char* what;
    off_t from;
    std::size_t limit;
    std::size_t appended;  // what comes after "old:"
  } cases[] = {
      {"no limit", 0, kWhole, all},
      {"from where it stands", 5, kWhole, all - 5},
      {"limit one past the size: all, and nothing more there", 0, all + 1, all},
      {"limit at the size: all, and no sign of more", 0, all, all},
      {"limit below the size: that many, the rest unread", 0, 20000, 20000},
      {"limit inside one buffer", 3, 10, 10},
      {"limit 0", 0, 0, 0},
  };
  for (const Case& c : cases) {
    platform::UniqueFd fd(::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd) << c.what;
    ASSERT_EQ(c.from, ::lseek(fd.get(), c.from, SEEK_SET)) << c.what;
    std::string text = "old:";
    ASSERT_TRUE(platform::readToEnd(fd.get(), text, c.limit)) << c.what;
    EXPECT_EQ("old:" + content.substr(static_cast<std::size_t>(c.from), c.appended), text) << c.what;
    // The next read starts right after the bytes taken.
    std::string rest;
    ASSERT_TRUE(platform::readToEnd(fd.get(), rest)) << c.what;
    EXPECT_EQ(content.substr(static_cast<std::size_t>(c.from) + c.appended), rest) << c.what;
  }
  // A descriptor that cannot be read: false, with errno.
  platform::UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory);
  std::string text;
  errno = 0;
  EXPECT_FALSE(platform::readToEnd(directory.get(), text));
  EXPECT_EQ(EISDIR, errno);
  EXPECT_EQ("", text);
}

}  // namespace
