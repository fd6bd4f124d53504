#include "door/mail/run_command.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/descriptor_io.h"
#include "platform/ascii.h"
#include "platform/unique_fd.h"

namespace velmo {

namespace {

void setErr(std::string* err, const std::string& text) {
  if (err) *err = text;
}

// The exec failure's text, written by the child into a close-on-exec pipe so
// the parent can tell "not found" from a program that failed.
[[noreturn]] void childExec(char* const* args, int outFd, int errPipe) {
  ::signal(SIGPIPE, SIG_DFL);
  int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0) ::dup2(null, 0);
  ::dup2(outFd, 1);
  ::dup2(outFd, 2);
  ::execvp(args[0], args);
  int e = errno;
  ssize_t ignored = ::write(errPipe, &e, sizeof e);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

std::vector<std::string> splitCommandWords(std::string_view command) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && platform::isBlank(command[i])) ++i;
    std::size_t start = i;
    while (i < command.size() && !platform::isBlank(command[i])) ++i;
    if (i > start) words.emplace_back(command.substr(start, i - start));
  }
  return words;
}

bool runCommand(const std::vector<std::string>& argv,
                const std::function<void(std::string_view)>& log, std::string* err) {
  if (argv.empty()) {
    setErr(err, "no command to run");
    return false;
  }
  int out[2], exe[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    setErr(err, std::string("pipe: ") + strerror(errno));
    return false;
  }
  platform::UniqueFd outRead(out[0]), outWrite(out[1]);
  if (::pipe2(exe, O_CLOEXEC) != 0) {
    setErr(err, std::string("pipe: ") + strerror(errno));
    return false;
  }
  platform::UniqueFd exeRead(exe[0]), exeWrite(exe[1]);
  // Built before the fork: the child of a threaded program may not allocate.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    setErr(err, std::string("fork: ") + strerror(errno));
    return false;
  }
  if (pid == 0) childExec(args.data(), outWrite.get(), exeWrite.get());
  outWrite.reset(-1);
  exeWrite.reset(-1);

  std::string pending;
  char buf[4096];
  auto emit = [&](bool all) {
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      if (log) log(std::string_view(pending).substr(0, nl));
      pending.erase(0, nl + 1);
    }
    if (all && !pending.empty()) {
      if (log) log(pending);
      pending.clear();
    }
  };
  for (;;) {
    const ssize_t n = platform::readSome(outRead.get(), buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    emit(false);
  }
  emit(true);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      setErr(err, std::string("waitpid: ") + strerror(errno));
      return false;
    }
  }
  int execErrno = 0;
  if (::read(exeRead.get(), &execErrno, sizeof execErrno) == sizeof execErrno) {
    setErr(err, "cannot run " + argv[0] + ": " + strerror(execErrno));
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status))
    setErr(err, argv[0] + " exited with status " + std::to_string(WEXITSTATUS(status)));
  else
    setErr(err, argv[0] + " ended by signal " + std::to_string(WTERMSIG(status)));
  return false;
}

}  // namespace velmo
