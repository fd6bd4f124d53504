#pragma once
// A test's own helper process: a function run in a forked child, in a
// process group of its own, so that a test that ends early (a failed
// ASSERT) never leaves it running.

#include <sys/types.h>

#include <functional>

namespace harness {

class HelperProcess {
 public:
  /// Forks a child that runs `body` in a process group of its own and exits
  /// 0 when `body` holds, 1 when it does not.
  explicit HelperProcess(const std::function<bool()>& body);
  /// Kills the child's whole group and reaps the child when it still runs.
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  /// False when the fork failed.
  bool started() const { return pid_ > 0; }
  /// True while it runs; once it has ended, its exit status is kept.
  bool alive();
  /// Waits for it to end: its exit status (128 + the signal that ended it;
  /// -1 when it never started).
  int finish();

 private:
  void keep(int waitStatus);

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

}  // namespace harness
