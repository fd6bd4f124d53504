// What a door costs the machine while it waits: CPU time of a process doing
// Session::waitSeconds(N) on a quiet caller connection, as a share of one core,
// next to a process that only sleeps for the same time (the baseline).
//
//   bench_kit_wait [seconds]     (default 5; target: under 2 % of one core)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "kit/door_kit.h"

namespace {

struct Run {
  double cpuSeconds = 0, wallSeconds = 0;
};

double seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// Runs `body` in a child whose standard input is a pipe that stays open and
// silent (a caller who types nothing) and whose output goes nowhere.
Run measure(const std::function<void()>& body) {
  int quiet[2];
  if (pipe(quiet) != 0) std::exit(1);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(quiet[0], 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(quiet[1]);
    body();
    _exit(0);
  }
  close(quiet[0]);
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  close(quiet[1]);
  Run r;
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpuSeconds = seconds(ru.ru_utime) + seconds(ru.ru_stime);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 5;
  Run baseline = measure([n] { sleep(static_cast<unsigned>(n)); });
  Run kit = measure([n] {
    kit::Session session;
    kit::KitSettings& s = session.settings();
    s.drop.format = "BENCH";
    s.drop.userName = "Bench Caller";
    s.inactivityTimeout = n + 60;
    session.init();
    session.waitSeconds(n);
    session.finish();
  });
  const double share = 100.0 * kit.cpuSeconds / kit.wallSeconds;
  std::printf("baseline sleep(%d):     %.2f ms CPU in %.2f s\n", n, baseline.cpuSeconds * 1e3,
              baseline.wallSeconds);
  std::printf("kit waitSeconds(%d):    %.2f ms CPU in %.2f s\n", n, kit.cpuSeconds * 1e3,
              kit.wallSeconds);
  std::printf("share of one core:     %.3f %% (target under 2 %%)\n", share);
  std::printf("ratio to the baseline: %.2f\n",
              baseline.cpuSeconds > 0 ? kit.cpuSeconds / baseline.cpuSeconds : 0.0);
  return share < 2.0 ? 0 : 1;
}
