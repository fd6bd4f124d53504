#include "bench/alias/measure.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace bench {
namespace {

double ms(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Launch command(std::vector<std::string> argv, std::string cwd, std::string input) {
  Launch l;
  l.argv = std::move(argv);
  l.cwd = std::move(cwd);
  l.input = std::move(input);
  return l;
}

Measured run(const Launch& l) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::exit(2);
  ::signal(SIGPIPE, SIG_IGN);
  const double start = nowMs();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(in[1]);
    ::close(out[0]);
    if (!l.cwd.empty() && ::chdir(l.cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [k, v] : l.env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : l.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (!l.input.empty() && ::write(in[1], l.input.data(), l.input.size()) < 0) {
  }
  Measured m;
  bool stopped = false, sentLater = l.later.empty();
  double reached = l.untilBytes == 0 ? start : -1;
  char buf[65536];
  for (;;) {
    int timeout = -1;
    if (!sentLater && reached >= 0) {
      double left = reached + l.laterAfterMs - nowMs();
      if (left <= 0) {
        if (::write(in[1], l.later.data(), l.later.size()) < 0) {
        }
        sentLater = true;
        continue;
      }
      timeout = static_cast<int>(left) + 1;
    }
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, timeout) == 0) continue;
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    m.output.append(buf, static_cast<std::size_t>(n));
    if (!stopped && l.untilBytes > 0 && m.output.size() >= l.untilBytes) {
      m.wallMs = nowMs() - start;
      stopped = true;
      reached = nowMs();
    }
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  if (!stopped) m.wallMs = nowMs() - start;
  ::close(in[1]);
  ::close(out[0]);
  m.cpuMs = ms(ru.ru_utime) + ms(ru.ru_stime);
  m.maxRssKiB = ru.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

Measured median(const Launch& launch, int runs) {
  std::vector<Measured> all;
  for (int i = 0; i < runs; ++i) all.push_back(run(launch));
  std::sort(all.begin(), all.end(), [](const Measured& a, const Measured& b) { return a.wallMs < b.wallMs; });
  return all[all.size() / 2];
}

void writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) std::exit(2);
}

std::unique_ptr<support::Board> makeBoard(int maxInAliases) {
  const char* tmp = ::getenv("TMPDIR");
  auto board = std::make_unique<support::Board>(
      support::BoardOptions{support::Layout::Split, 1, tmp && *tmp ? "" : support::tmpfsDir()});
  board->writeDoorSys(1, {"Pat Elmore", "GR", 1});
  support::Board::writeLines(board->nodeDir(1) + "/velmo.cfg", board->nodeConfig(1, maxInAliases));
  return board;
}

}  // namespace bench
