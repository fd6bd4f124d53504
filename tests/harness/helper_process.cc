#include "tests/harness/helper_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

HelperProcess::HelperProcess(const std::function<bool()>& body) {
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::_exit(body() ? 0 : 1);
  }
  // Set from both sides: the kill below must reach the group even when the
  // child has not run yet.
  if (pid_ > 0) ::setpgid(pid_, pid_);
}

HelperProcess::~HelperProcess() {
  if (!alive()) return;
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void HelperProcess::keep(int waitStatus) {
  ended_ = true;
  status_ = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

bool HelperProcess::alive() {
  if (ended_ || pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  keep(status);
  return false;
}

int HelperProcess::finish() {
  if (!ended_ && pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) keep(status);
  }
  return status_;
}

}  // namespace harness
