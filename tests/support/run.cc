/*
 * Runs a program to its end and collects its output, and uses the same run to try out strace.
 */
#include "tests/support/run.h"

#include <unistd.h>

#include "tests/harness/process.h"

namespace support {

Ran run(const std::vector<std::string>& argv, const std::string& cwd,
        const std::vector<std::pair<std::string, std::string>>& env, int timeoutMs) {
  harness::Process p;
  harness::RunOptions o;
  o.argv = argv;
  o.cwd = cwd;
  o.env = env;
  o.pipes = true;
  Ran r;
  if (!p.start(o)) return r;
  // A program that reads its input now gets end of file instead of waiting until the timeout.
  p.closeInput();
  r.status = p.wait(timeoutMs);
  r.out = p.output();
  r.err = p.errors();
  return r;
}

std::string usableStrace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (::access(path, X_OK) != 0) continue;
    // Being installed is not enough, so a trial trace of `true` must succeed.
    if (run({path, "-qq", "-o", "/dev/null", "true"}, "", {}, 10000).status == 0) return path;
  }
  return "";
}

}  // namespace support
