/*
 * Splits a command into words, finds the program's file and runs it without a shell, feeding it
 * prepared input and passing its output on line by line. runCommand resolves argv[0] through
 * findProgram, then runFound prepares the input and two pipes before forking. One pipe carries the
 * program's output, the other only the errno of a failed exec. The parent drops its own copies of
 * the child's ends, reads output to its end, reaps the child, and only then decides between
 * success, exec failure, exit status and signal.
 */
#include "door/mail/run_command.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/descriptor_io.h"
#include "platform/regular_file.h"
#include "platform/ascii.h"
#include "platform/unique_fd.h"

namespace velmo {

namespace {

void setErr(std::string* err, const std::string& text) {
  if (err) *err = text;
}

// The exec failure's text, written by the child into a close-on-exec pipe so
// the parent can tell "not found" from a program that failed.
[[noreturn]] void childExec(const char* path, char* const* args, int inFd, int outFd, int errPipe) {
  ::signal(SIGPIPE, SIG_DFL);
  ::dup2(inFd, 0);
  ::dup2(outFd, 1);
  ::dup2(outFd, 2);
  ::execv(path, args);
  // Saved at once, since the write below may change errno.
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
    // Trailing blanks leave start equal to i, so no empty word is added: "ls  -l " gives "ls" and
    // "-l".
    if (i > start) words.emplace_back(command.substr(start, i - start));
  }
  return words;
}

namespace {

bool executable(const std::string& path) {
  // The file type is checked too because access with X_OK also succeeds on a directory that may be
  // searched.
  return platform::isRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

// What the program reads: the input in an unnamed file, so that a long input
// never waits on a program that is busy writing output nobody reads yet.
platform::UniqueFd inputFile(const std::string& input, std::string* err) {
  if (input.empty()) {
    platform::UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null.valid()) setErr(err, std::string("/dev/null: ") + strerror(errno));
    return null;
  }
  platform::UniqueFd fd(::memfd_create("command-input", MFD_CLOEXEC));
  // The child shares this file offset, so without the rewind the program would start at the end of
  // its input and read nothing.
  if (!fd.valid() || !platform::writeAll(fd.get(), input) ||
      ::lseek(fd.get(), 0, SEEK_SET) != 0) {
    setErr(err, std::string("the command's input: ") + strerror(errno));
    return platform::UniqueFd();
  }
  return fd;
}

}  // namespace

std::string findProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return executable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  // With PATH unset this leaves a leading ":", an empty entry that the loop skips, so only the
  // system directories are searched.
  dirs += ':';
  dirs += kSystemProgramDirs;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    // Clamped so that end + 1 passes the size and ends the loop; npos + 1 would wrap to 0 and
    // start the search over.
    if (end == std::string::npos) end = dirs.size();
    // An empty entry is the working directory, as the shell takes it; a board
    // should not run what a caller's upload may have put there, so it is
    // skipped.
    if (end > start) {
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (executable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::string programNotFound(const std::string& name) {
  if (name.find('/') != std::string::npos) return name + ": no such program";
  return name + ": no such program in PATH or " + kSystemProgramDirs;
}

namespace {

bool runFound(const Command& command, const std::string& path,
              const std::function<void(std::string_view)>& log, std::string* err) {
  const std::vector<std::string>& argv = command.argv;
  platform::UniqueFd in = inputFile(command.input, err);
  if (!in.valid()) return false;
  int out[2], exe[2];
  // Close-on-exec keeps the pipe's original descriptors out of the program; the copies dup2 makes
  // on 1 and 2 do not carry the flag and stay open.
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
  // The pointers borrow from command.argv, which outlives the fork; execv does not modify the
  // strings, so the cast is harmless.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    setErr(err, std::string("fork: ") + strerror(errno));
    return false;
  }
  if (pid == 0) childExec(path.c_str(), args.data(), in.get(), outWrite.get(), exeWrite.get());
  in.reset(-1);
  // While the parent held this write end, the read loop below would never see end of file.
  outWrite.reset(-1);
  // Likewise for the exec pipe: after a successful exec, the read of execErrno would block on the
  // parent's own write end.
  exeWrite.reset(-1);

  std::string pending;
  char buf[4096];
  // Passes on each complete line and keeps the unfinished rest for the next read: "a\nbc" logs "a"
  // and leaves "bc" pending. With all set, that rest is logged as well.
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
    // End of file comes only when every copy of the write end is closed, including those inherited
    // by processes the program started.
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
  // A successful exec closes the write end, so this reads 0 bytes; a full int means the exec
  // failed. It is tested before the status, which would otherwise show just the child's 127.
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

}  // namespace

bool runCommand(const Command& command, const std::function<void(std::string_view)>& log,
                std::string* err) {
  if (command.argv.empty()) {
    setErr(err, "no command to run");
    return false;
  }
  const std::string path = findProgram(command.argv[0]);
  if (path.empty()) {
    setErr(err, "cannot run " + programNotFound(command.argv[0]));
    return false;
  }
  return runFound(command, path, log, err);
}

}  // namespace velmo
