/*
 * Starts the worker program, directly or behind a launcher command, and signals it there. Both
 * start functions share one path: startWorker is startWorkerOn with an empty launcher. To reach a
 * worker behind a launcher, signalInnermost walks the process tree downward from the process it is
 * given, reading parent numbers out of /proc. The remaining helpers make alias lines and look at
 * files without opening them.
 */
#include "tests/stress/worker.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace stress {

std::unique_ptr<harness::Process> startWorker(const std::vector<std::string>& args, int secondMs,
                                              bool awaitStart) {
  return startWorkerOn({}, args, secondMs, awaitStart);
}

namespace {

// The children of `parent`, from /proc (the kernel here need not offer the
// per-task children list).
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> found;
  DIR* d = ::opendir("/proc");
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Names that are not wholly a positive number, such as "self", are no processes.
    if (pid <= 0 || *end) continue;
    const std::string stat = harness::readFile("/proc/" + std::string(e->d_name) + "/stat");
    // "pid (command) state ppid ...": the command may hold blanks and parentheses.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    // Parsing starts after the last ')', so "12 (a) b) S 7" still gives state S and parent 7.
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent)
      found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(d);
  return found;
}

}  // namespace

void signalInnermost(harness::Process& p, int sig) {
  pid_t target = p.pid();
  // The walk stops at a process with no child or with several. Call it once the worker is known to
  // run: before that, the signal would hit the launcher itself.
  for (std::vector<pid_t> below = childrenOf(target); below.size() == 1; below = childrenOf(target))
    target = below[0];
  ::kill(target, sig);
}

std::unique_ptr<harness::Process> startWorkerOn(const std::vector<std::string>& launcher,
                                                const std::vector<std::string>& args, int secondMs,
                                                bool awaitStart) {
  auto p = std::make_unique<harness::Process>();
  harness::RunOptions o;
  o.argv = launcher;
  o.argv.push_back(ALIAS_WORKER);
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.pipes = true;
  o.env.push_back({"VELMORA_TEST_SECOND_MS", std::to_string(secondMs)});
  if (!p->start(o)) return nullptr;
  if (awaitStart && !p->waitForText("starting\n", 10000)) return nullptr;
  return p;
}

std::string baseLines(int count) {
  std::string out;
  char buf[64];
  for (int i = 0; i < count; ++i) {
    // For i = 7 this gives "base0007,user.0007" and CR LF, 20 bytes; lines stay that long up to i
    // = 9999.
    std::snprintf(buf, sizeof buf, "base%04d,user.%04d\r\n", i, i);
    out += buf;
  }
  return out;
}

bool fileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

long fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

}  // namespace stress
