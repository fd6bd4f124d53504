/*
 * Runs a program as a child process with piped input and output, times it and collects its
 * resource use, and turns repeated runs into minimum and median figures. It also generates the
 * alias files, copies and compares them, names the file system a path lies on and sets up a board
 * for the door. Setup helpers end the whole process with status 2 when a file or pipe cannot be
 * had, so no figure comes from a half-made setup. The parent's own memory matters to the results,
 * so heap that is no longer needed is handed back between steps.
 */
#include "bench/alias/measure.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

// The parent keeps its end of the input pipe open until the child has been reaped, so the child
// never sees end of input: it must stop on a key or of its own accord. A failed setup step in the
// child gives status 126, a failed exec 127.
Measured run(const Launch& l) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::exit(2);
  ::signal(SIGPIPE, SIG_IGN);
  // Taken before the fork, so process creation and exec count in the wall time.
  const double start = nowMs();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    if (!l.stdoutFile.empty()) {
      int file = ::open(l.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0) ::_exit(126);
      ::dup2(file, 1);
    }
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
  // Written whole before any output is read, so the input must be short. A child that has already
  // ended makes the write fail, which is let pass because SIGPIPE is ignored.
  if (!l.input.empty() && ::write(in[1], l.input.data(), l.input.size()) < 0) {
  }
  Measured m;
  bool stopped = false, sentLater = l.later.empty();
  // The moment the delay of `later` counts from: the start when no byte count is set, otherwise
  // unknown (-1) until that many bytes have come.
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
      // Rounded up so that poll does not wake just before the deadline: 3.4 ms left waits 4.
      timeout = static_cast<int>(left) + 1;
    }
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, timeout) == 0) continue;
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    m.output.append(buf, static_cast<std::size_t>(n));
    // The clock stops here, but reading goes on to end of file, so the child is not blocked on a
    // full pipe and its peak memory covers its whole life.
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
  m.minorFaults = ru.ru_minflt;
  // A child killed by a signal reports 128 plus its number, so signal 9 gives 137.
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

// Returns one real run, not an average; an even count takes the upper middle one. `runs` must be
// at least 1.
Measured median(const Launch& launch, int runs) {
  std::vector<Measured> all;
  for (int i = 0; i < runs; ++i) all.push_back(run(launch));
  std::sort(all.begin(), all.end(), [](const Measured& a, const Measured& b) { return a.wallMs < b.wallMs; });
  return all[all.size() / 2];
}

Summary Runs::summary() const {
  Summary s;
  if (all_.empty()) return s;
  std::vector<double> wall;
  for (const Measured& m : all_) {
    wall.push_back(m.wallMs);
    s.maxRssKiB = std::max(s.maxRssKiB, m.maxRssKiB);
    // Zero stands for "not set yet"; peak memory keeps the highest run, faults the lowest.
    s.minorFaults = s.minorFaults == 0 ? m.minorFaults : std::min(s.minorFaults, m.minorFaults);
  }
  std::sort(wall.begin(), wall.end());
  s.minMs = wall.front();
  s.medianMs = wall.size() % 2 ? wall[wall.size() / 2] : (wall[wall.size() / 2 - 1] + wall[wall.size() / 2]) / 2;
  s.runs = static_cast<int>(wall.size());
  return s;
}

void writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) std::exit(2);
}

// Flushed now, so that its write-back does not fall into a later timed run.
void writeFileSynced(const std::string& path, const std::string& bytes) {
  writeFile(path, bytes);
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0 || ::fsync(fd) != 0) std::exit(2);
  ::close(fd);
}

void copyFileSynced(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) std::exit(2);
  std::vector<char> buf(1 << 20);
  ssize_t n;
  while ((n = ::read(in, buf.data(), buf.size())) > 0)
    if (::write(out, buf.data(), static_cast<std::size_t>(n)) != n) std::exit(2);
  if (n < 0 || ::fsync(out) != 0) std::exit(2);
  ::close(in);
  ::close(out);
}

bool sameBytes(const std::string& a, const std::string& b) {
  std::string x = harness::readFile(a), y = harness::readFile(b);
  bool same = x == y;
  x.clear();
  x.shrink_to_fit();
  y.clear();
  y.shrink_to_fit();
  shrink();
  return same;
}

// A forked child's peak memory starts from the parent's resident size, so freed heap is returned
// to the kernel.
void shrink() { ::malloc_trim(0); }

AliasFiles makeAliasFiles(long lines) {
  AliasFiles f;
  f.in.reserve(static_cast<std::size_t>(lines) * 28);
  f.out.reserve(static_cast<std::size_t>(lines) * 28);
  char buf[96];
  for (long i = 0; i < lines; ++i) {
    // Five lines, evenly spread, are the owner's: 10000 lines give 1000, 3000, 5000, 7000 and
    // 9000. `lines` must be at least 5, or the divisor is zero.
    if (i % (lines / 5) == lines / 10) {
      std::snprintf(buf, sizeof buf, "mine%ld,%s\r\n", i, kOwner.c_str());
      if (f.firstOwnedAlias.empty()) f.firstOwnedAlias = "mine" + std::to_string(i);
    } else {
      std::snprintf(buf, sizeof buf, "alias%07ld,user.%07ld\r\n", i, i);
    }
    f.in += buf;
    if (i == lines / 2) std::snprintf(buf, sizeof buf, "%s,pat.out\r\n", kOwner.c_str());
    else std::snprintf(buf, sizeof buf, "user.%07ld,out%07ld\r\n", i, i);
    f.out += buf;
  }
  return f;
}

std::string fileSystemOf(const std::string& path) {
  struct statfs st;
  std::string type = "?";
  if (::statfs(path.c_str(), &st) == 0) {
    switch (st.f_type) {
      case 0xEF53: type = "ext2/ext3"; break;
      case 0x01021994: type = "tmpfs"; break;
      case 0x58465342: type = "xfs"; break;
      case 0x9123683E: type = "btrfs"; break;
      default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(st.f_type));
        type = hex;
      }
    }
  }
  // The longest mount point that holds `path` names the precise type.
  char real[4096];
  if (!::realpath(path.c_str(), real)) return type;
  const std::string where = real;
  FILE* mounts = std::fopen("/proc/mounts", "r");
  if (!mounts) return type;
  char dev[512], dir[512], fs[64];
  std::size_t best = 0;
  std::string precise;
  while (std::fscanf(mounts, "%511s %511s %63s %*[^\n]", dev, dir, fs) == 3) {
    const std::string d = dir;
    // The slash test keeps /mnt/a from matching /mnt/ab.
    const bool holds = where == d || d == "/" || (where.compare(0, d.size(), d) == 0 && where[d.size()] == '/');
    // On equal length the later entry wins, as a later mount on the same point hides the earlier
    // one.
    if (holds && d.size() >= best) {
      best = d.size();
      precise = fs;
    }
  }
  std::fclose(mounts);
  return precise.empty() ? type : type + " (" + precise + ")";
}

// A given parent wins; the tmpfs directory is asked for only when TMPDIR is unset or empty.
std::unique_ptr<support::Board> makeBoard(int maxInAliases, const std::string& parent) {
  const char* tmp = ::getenv("TMPDIR");
  auto board = std::make_unique<support::Board>(support::BoardOptions{
      support::Layout::Split, 1, !parent.empty() ? parent : tmp && *tmp ? "" : support::tmpfsDir()});
  board->writeDoorSys(1, {"Pat Elmore", "GR", 1});
  support::Board::writeLines(board->nodeDir(1) + "/velmo.cfg", board->nodeConfig(1, maxInAliases));
  return board;
}

}  // namespace bench
