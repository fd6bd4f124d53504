/*
 * Starts a program on a pseudo-terminal or on three pipes and collects what it writes. start()
 * must come first, since it creates the screen and the descriptors that the other calls use.
 * Output is read in pump() alone, which appends it to output_ or errors_ and feeds the screen; the
 * waiting methods call it repeatedly until their condition or deadline is met. status_ stays
 * negative until the child is reaped, and this guards later signals to pid_. TempDir and the file
 * helpers give tests their scratch files.
 */
#include "tests/harness/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace harness {
namespace {

// Deadlines use the steady clock, so setting the system time cannot stretch or cut a wait.
std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Runs in the forked child and reports a failed step by exit status: 126 for the working
// directory, 125 for the user change, 127 for execv. SIGPIPE returns to its default because an
// ignored signal stays ignored across execv, and start() ignores it in this process.
[[noreturn]] void execChild(const RunOptions& o) {
  if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(126);
  for (const auto& [name, value] : o.env) {
    if (value.empty())
      ::unsetenv(name.c_str());
    else
      ::setenv(name.c_str(), value.c_str(), 1);
  }
  ::signal(SIGPIPE, SIG_DFL);
  if (o.uid >= 0) {
    // The groups go first, while we may still change them: a child of a root
    // test keeps none of root's groups.
    const gid_t gid = static_cast<gid_t>(o.gid >= 0 ? o.gid : o.uid);
    if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(static_cast<uid_t>(o.uid)) != 0)
      ::_exit(125);
  }
  std::vector<char*> argv;
  for (const auto& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Kills the program and whatever it started in its group.
void killGroup(pid_t pid) {
  // A negative pid addresses the whole group; the plain pid is the fallback when that fails.
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

}  // namespace

Process::~Process() {
  if (pid_ > 0 && status_ < 0) {
    killGroup(pid_);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {master_, input_, errFd_})
    if (fd >= 0 && !(fd == input_ && input_ == master_)) ::close(fd);
}

bool Process::start(const RunOptions& o) {
  screen_ = std::make_unique<VtScreen>(o.rows, o.cols, o.utf8);
  pipes_ = o.pipes;
  if (o.pipes) {
    int in[2], out[2], err[2];
    // The pipe ends close on exec, but the copies dup2 puts on 0, 1 and 2 do not. Otherwise the
    // program would hold the write end of its own stdin and never see end of file.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      execChild(o);
    }
    // Both sides set the group, so it stands before either goes on.
    ::setpgid(pid_, pid_);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    master_ = out[0];
    errFd_ = err[0];
  } else {
    // The pty gets the size of screen_, so a program that asks for the window size lays out for
    // the grid it is rendered on.
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(o.rows);
    ws.ws_col = static_cast<unsigned short>(o.cols);
    termios tio{};
    termios* tp = nullptr;
    if (o.rawPty) {
      ::cfmakeraw(&tio);
      tp = &tio;
    }
    // forkpty puts the child in a new session, so its pid is also its group id, as killGroup()
    // needs.
    pid_ = ::forkpty(&master_, nullptr, tp, &ws);
    if (pid_ < 0) return false;
    if (pid_ == 0) execChild(o);
    input_ = master_;
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (errFd_ >= 0) ::fcntl(errFd_, F_SETFL, ::fcntl(errFd_, F_GETFL) | O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

void Process::send(std::string_view bytes) {
  while (!bytes.empty() && input_ >= 0) {
    ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // The program may itself be stuck writing, so its output is read here to let it get back to
      // its input.
      pump(5);
      continue;
    }
    // With SIGPIPE ignored, writing to a pipe nobody reads fails with EPIPE, and the remaining
    // bytes are dropped.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Process::closeInput() {
  if (pipes_) {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  } else if (master_ >= 0) {
    // Drain what is there, then hang up the line.
    pump(20);
    ::close(master_);
    master_ = input_ = -1;
  }
}

bool Process::pump(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  if (master_ >= 0) fds[n++] = {master_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
  // With nothing left to poll, sleeping keeps the callers' loops from spinning.
  if (n == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
  }
  int rc = ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
  if (rc <= 0) return false;
  bool got = false;
  char buf[8192];
  for (int i = 0; i < n; ++i) {
    // A hang-up can come with data still unread, so it is read too; only read() tells where the
    // output ends.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    for (;;) {
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        got = true;
        if (fds[i].fd == errFd_) {
          errors_.append(buf, static_cast<std::size_t>(r));
        } else {
          output_.append(buf, static_cast<std::size_t>(r));
          screen_->feed(std::string_view(buf, static_cast<std::size_t>(r)));
        }
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r == 0 || (r < 0 && errno != EAGAIN)) {
        // End of output (EIO on a pty whose slave side is closed).
        if (fds[i].fd == errFd_) {
          ::close(errFd_);
          errFd_ = -1;
        } else {
          // On a pty both members hold one descriptor, so send() must stop using it as well; a
          // separate stdin pipe stays open.
          if (input_ == master_) input_ = -1;
          ::close(master_);
          master_ = -1;
        }
      }
      break;
    }
  }
  return got;
}

bool Process::waitFor(const std::function<bool()>& done, int timeoutMs) {
  std::int64_t end = nowMs() + timeoutMs;
  for (;;) {
    if (done()) return true;
    std::int64_t left = end - nowMs();
    if (left <= 0) return done();
    // Gives up early only when no bytes came, the output is closed and the program has ended;
    // done() then gets one last look.
    if (!pump(static_cast<int>(std::min<std::int64_t>(left, 20))) && master_ < 0 && !running())
      return done();
  }
}

bool Process::waitForText(std::string_view text, int timeoutMs) {
  return waitFor(
      [&] {
        // Pipes mode searches everything written so far. The screen holds only what shows now, and
        // a match must lie within one row.
        return pipes_ ? output_.find(text) != std::string::npos : screen_->contains(text);
      },
      timeoutMs);
}

void Process::drain(int ms) {
  // The wait is at least 1 ms, because poll() takes a negative timeout as "forever" and the
  // deadline may pass between the two clock readings.
  std::int64_t end = nowMs() + ms;
  while (nowMs() < end) pump(static_cast<int>(std::max<std::int64_t>(1, end - nowMs())));
}

bool Process::running() {
  if (pid_ <= 0 || status_ >= 0) return false;
  int st;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    // Exit status 3 is kept as 3; death by SIGKILL (9) becomes 128 + 9 = 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

int Process::wait(int timeoutMs) {
  std::int64_t end = nowMs() + timeoutMs;
  while (running()) {
    if (nowMs() >= end) {
      killGroup(pid_);
      ::waitpid(pid_, nullptr, 0);
      // Recorded as ended, so a later wait() returns 137 although this one returns -1.
      status_ = 128 + SIGKILL;
      return -1;
    }
    pump(10);
  }
  drain(20);
  return status_;
}

void Process::signal(int sig) {
  if (pid_ > 0 && status_ < 0) ::kill(pid_, sig);
}

char Process::state() {
  if (pid_ <= 0 || status_ >= 0) return 0;
  // "pid (command) state ...": the command may hold blanks and parentheses.
  const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
  // The last parenthesis ends the command: in "42 (a) b) S 1" it is at index 8, and the letter S
  // at 10. "<missing>" has none and gives 0.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

bool Process::stopped() {
  const char s = state();
  return s == 'T' || s == 't';
}

bool Process::waitStopped(int timeoutMs) {
  const std::int64_t end = nowMs() + timeoutMs;
  while (!stopped()) {
    if (nowMs() >= end || !running()) return false;
    pump(5);
  }
  return true;
}

TempDir::TempDir() {
  const char* base = ::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/velmora-test-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // mkdtemp fills in the X's in place, hence the writable copy. On failure path_ stays empty and
  // the destructor removes nothing.
  if (::mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Make everything removable again (tests chmod files and directories).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void TempDir::write(const std::string& name, std::string_view content) const {
  writeFile(file(name), content);
}

std::string TempDir::read(const std::string& name) const { return readFile(file(name)); }

bool TempDir::exists(const std::string& name) const {
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  struct stat st;
  return ::lstat(file(name).c_str(), &st) == 0;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace harness
