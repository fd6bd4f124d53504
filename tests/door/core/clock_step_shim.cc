// A preloaded library for the clock-step tests: the time of day of the
// program it is loaded into runs off by the number of seconds written in the
// file named by VELMORA_TEST_CLOCK_STEP_FILE, read afresh at every call, so a
// test can step the clock back or forward while the program runs. The
// monotonic clock is left alone, as a real step of the system clock leaves it.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

long stepSeconds() {
  const char* path = ::getenv("VELMORA_TEST_CLOCK_STEP_FILE");
  if (!path) return 0;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[32] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  return n > 0 ? ::strtol(buf, nullptr, 10) : 0;
}

using ClockGettime = int (*)(clockid_t, struct timespec*);

ClockGettime realClockGettime() {
  static ClockGettime real = reinterpret_cast<ClockGettime>(::dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* ts) {
  int rc = realClockGettime()(id, ts);
  if (rc == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) ts->tv_sec += stepSeconds();
  return rc;
}

extern "C" int gettimeofday(struct timeval* tv, void*) {
  struct timespec ts;
  int rc = clock_gettime(CLOCK_REALTIME, &ts);
  if (rc == 0) {
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
  }
  return rc;
}

extern "C" time_t time(time_t* out) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  if (out) *out = ts.tv_sec;
  return ts.tv_sec;
}
