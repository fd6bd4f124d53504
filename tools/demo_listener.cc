// A small board for trying the door over telnet: listens on 127.0.0.1 and,
// for each caller, writes a DOOR32.SYS that names the accepted socket into a
// node directory of its own and starts the door on it, as a Linux board that
// hands over the caller's raw telnet connection does. Nothing is negotiated
// here: the door does its own telnet.
//
//   velmora-demo-listener [--port N] NODES_DIR PROGRAM [ARGUMENT...]
//
// The door runs in the current directory with PCBDRIVE empty and PCBDIR set
// to its node directory (for UseEnv). Ctrl-C (SIGINT) or SIGTERM ends the
// listener: running doors get SIGTERM, as from a sysop hanging up, and are
// waited for.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_text.h"
#include "platform/unique_fd.h"

namespace {

struct Listener {
  std::string nodesDir;
  std::vector<std::string> command;
  int port = 0;
  platform::UniqueFd socket;
  int nextNode = 1;
  std::map<pid_t, int> doors;  ///< running door processes and their nodes
};

volatile sig_atomic_t gStop = 0;
void onStop(int) { gStop = 1; }

bool parseArgs(int argc, char** argv, Listener* l) {
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--port") == 0) {
    l->port = std::atoi(argv[i + 1]);
    i += 2;
  }
  if (argc - i < 2) return false;
  l->nodesDir = argv[i++];
  for (; i < argc; ++i) l->command.push_back(argv[i]);
  return true;
}

bool listenLoopback(Listener* l, std::string* err) {
  l->socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<unsigned short>(l->port));
  socklen_t len = sizeof addr;
  if (!l->socket || setsockopt(l->socket.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(l->socket.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(l->socket.get(), 8) != 0 || getsockname(l->socket.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    *err = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    return false;
  }
  l->port = ntohs(addr.sin_port);
  return true;
}

// DOOR32.SYS as a board writes it for a telnet caller: comm type 2 and the
// descriptor the door inherits.
bool writeDoor32(const std::string& dir, int fd, int node, std::string* err) {
  const std::string text = "2\r\n" + std::to_string(fd) + "\r\n38400\r\nThe Demo BBS\r\n1\r\nPat Elmore\r\npat\r\n"
                           "100\r\n60\r\n1\r\n" + std::to_string(node) + "\r\n";
  const std::string path = dir + "/DOOR32.SYS";
  platform::UniqueFd out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out || !platform::writeAll(out.get(), text) || out.close() != 0) {
    *err = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void startDoor(Listener* l, platform::UniqueFd conn) {
  const int node = l->nextNode++;
  const std::string dir = l->nodesDir + "/node" + std::to_string(node);
  std::string err;
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) err = "cannot create " + dir + ": " + std::strerror(errno);
  if (err.empty()) writeDoor32(dir, conn.get(), node, &err);
  if (!err.empty()) {
    std::fprintf(stderr, "node %d: %s\n", node, err.c_str());
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // A session of its own, so that Ctrl-C at the listener's terminal
    // reaches the listener only; standard input and output are not the
    // caller's, as on a board's socket doors.
    setsid();
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (null > 2) close(null);
    setenv("PCBDRIVE", "", 1);
    setenv("PCBDIR", (dir + "/").c_str(), 1);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    std::vector<char*> argv;
    for (std::string& a : l->command) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  if (pid < 0) {
    std::fprintf(stderr, "node %d: cannot start the door: %s\n", node, std::strerror(errno));
    return;
  }
  l->doors[pid] = node;
  std::printf("node %d: caller connected, door started\n", node);
  std::fflush(stdout);
}

void reapDoors(Listener* l, bool block) {
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, block ? 0 : WNOHANG);
    if (pid < 0 && errno == EINTR) continue;
    if (pid <= 0) return;
    auto it = l->doors.find(pid);
    if (it == l->doors.end()) continue;
    if (WIFEXITED(status))
      std::printf("node %d: door ended, errorlevel %d\n", it->second, WEXITSTATUS(status));
    else
      std::printf("node %d: door ended by signal %d\n", it->second, WTERMSIG(status));
    std::fflush(stdout);
    l->doors.erase(it);
    if (block && l->doors.empty()) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Listener l;
  if (!parseArgs(argc, argv, &l)) {
    std::fprintf(stderr, "usage: velmora-demo-listener [--port N] NODES_DIR PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  struct sigaction sa {};
  sa.sa_handler = onStop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string err;
  if (!listenLoopback(&l, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  std::printf("Listening on 127.0.0.1 port %d: telnet 127.0.0.1 %d (Ctrl-C ends)\n", l.port, l.port);
  std::fflush(stdout);

  while (!gStop) {
    pollfd p{l.socket.get(), POLLIN, 0};
    // A short timeout: finished doors are reaped and a stop noticed soon.
    if (poll(&p, 1, 200) == 1) {
      // Not close-on-exec: the door inherits this descriptor.
      platform::UniqueFd conn(accept4(l.socket.get(), nullptr, nullptr, 0));
      if (conn) startDoor(&l, std::move(conn));
    }
    reapDoors(&l, false);
  }
  l.socket.reset();
  // A door given SIGTERM ends within its grace time; one that does not is
  // killed after ten seconds.
  for (const auto& [pid, node] : l.doors) kill(pid, SIGTERM);
  for (int i = 0; i < 100 && !l.doors.empty(); ++i) {
    reapDoors(&l, false);
    if (!l.doors.empty()) poll(nullptr, 0, 100);
  }
  for (const auto& [pid, node] : l.doors) kill(pid, SIGKILL);
  if (!l.doors.empty()) reapDoors(&l, true);
  std::printf("Listener stopped.\n");
  return 0;
}
