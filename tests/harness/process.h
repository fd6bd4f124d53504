#pragma once
// Runs a program as a caller would meet it: on a pseudo-terminal rendered by
// VtScreen, or on plain pipes for exact byte transcripts (stdio transport).

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/harness/vterm_screen.h"

namespace harness {

struct RunOptions {
  std::vector<std::string> argv;  ///< argv[0] is the program's path
  std::string cwd;                ///< working directory, empty to keep ours
  /// Environment changes: a pair with an empty value unsets the variable.
  std::vector<std::pair<std::string, std::string>> env;
  int rows = 25;
  int cols = 80;
  bool utf8 = false;              ///< how the screen decodes bytes (see VtScreen)
  bool pipes = false;             ///< stdin/stdout/stderr on pipes instead of a pty
  bool rawPty = false;            ///< start the pty raw instead of cooked and echoing
  /// Run the program as this user id, e.g. 65534 to test permissions when
  /// the tests run as root, with `gid` as its only group (-1: the same number
  /// as the user id); -1 keeps ours.
  int uid = -1;
  int gid = -1;
};

class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  /// Starts the program in a process group of its own (a session of its own
  /// on a pty), so that nothing sent to the test's group reaches it: a
  /// stopped helper is not sent SIGHUP and SIGCONT when the shell that
  /// started the tests exits. False when fork or exec setup failed.
  bool start(const RunOptions& options);

  /// Types `bytes` at the program (the pty master or its stdin pipe).
  void send(std::string_view bytes);
  /// Closes the program's input (pipes: EOF on stdin; pty: hangs up the line).
  void closeInput();

  /// Reads output until `done()` holds or `timeoutMs` passes. True if it held.
  bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);
  /// Waits until `text` appears on the screen (pty) or in the output (pipes).
  bool waitForText(std::string_view text, int timeoutMs = 5000);
  /// Reads whatever arrives within `ms`.
  void drain(int ms = 100);

  /// Waits for the program to end: its exit status, 128 + signal when a signal
  /// killed it, or -1 when it is still running after `timeoutMs` (it is then
  /// killed).
  int wait(int timeoutMs = 5000);
  bool running();
  /// The program's state letter from /proc (R, S, D, T for stopped, Z for a
  /// zombie not yet reaped...), 0 when it has ended.
  char state();
  /// True while the program is stopped (SIGSTOP), as /proc shows it.
  bool stopped();
  /// Sends `sig` to the program itself (not to its process group).
  void signal(int sig);
  /// Waits up to `timeoutMs` until the program shows as stopped; false when
  /// it ended or ran on.
  bool waitStopped(int timeoutMs = 5000);
  pid_t pid() const { return pid_; }

  VtScreen& screen() { return *screen_; }
  /// Every byte the program wrote to the caller so far.
  const std::string& output() const { return output_; }
  /// Standard error (pipes mode only).
  const std::string& errors() const { return errors_; }

 private:
  bool pump(int timeoutMs);

  pid_t pid_ = -1;
  int status_ = -1;
  int master_ = -1;   // pty master, or our end of the child's stdout
  int input_ = -1;    // where send() writes
  int errFd_ = -1;
  bool pipes_ = false;
  std::unique_ptr<VtScreen> screen_;
  std::string output_, errors_;
};

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + name
  std::string file(const std::string& name) const;
  /// Writes `content` to `name` inside the directory (bytes as given).
  void write(const std::string& name, std::string_view content) const;
  /// The content of `name`, or "<missing>" when it cannot be read.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

/// Reads a whole file (bytes as they are); "<missing>" when it cannot be read.
std::string readFile(const std::string& path);
/// Writes bytes to a file, replacing it.
void writeFile(const std::string& path, std::string_view content);

}  // namespace harness
