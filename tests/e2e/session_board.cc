/*
 * Prepares door sessions for the tests: the board's files on disk, the options that start velmo on
 * them, and a loopback socket for a telnet client. velmoOptions only names velmo.cfg, so a test
 * calls writeConfig before it starts the door.
 */
#include "tests/e2e/session_board.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>

#include "tests/support/screen_texts.h"

namespace e2e {

SessionBoard::SessionBoard() : support::Board(support::BoardOptions{support::Layout::Split, 1, ""}) {
  harness::writeFile(aliasIn(), kAliasInStart);
  harness::writeFile(aliasOut(), kAliasOutStart);
  harness::writeFile(doorDir() + "/TRASH.CAN", "root\r\npostmaster\r\n");
}

void SessionBoard::writeConfig(const std::vector<std::string>& extra) const {
  std::vector<std::string> lines = nodeConfig(1, 5);
  lines.insert(lines.end(), extra.begin(), extra.end());
  writeLines(doorDir() + "/velmo.cfg", lines);
}

harness::RunOptions SessionBoard::velmoOptions() const {
  harness::RunOptions o;
  o.argv = {VELMO_PROGRAM, "velmo.cfg"};
  o.cwd = doorDir();
  // Blank values keep whatever the shell running the tests has set under these names from reaching
  // the door.
  o.env = {{"PCBDRIVE", ""}, {"PCBDIR", ""}, {"TASK", ""}, {"RA", ""}, {"QUICK", ""}, {"PCB", ""}, {"BBS", ""}};
  return o;
}

bool startStdioDoor(support::Caller& door, const SessionBoard& board) {
  harness::RunOptions o = board.velmoOptions();
  o.env.push_back({"TERM", "ansi"});
  return door.start(o) && door.waitFor(support::kMain, 5000);
}

void waitFor(support::Caller& door, const std::string& text) {
  ASSERT_TRUE(door.waitFor(text, 5000)) << "waiting for \"" << text << "\"\n" << door.p.screen().text();
}

Listener::Listener() {
  fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd_) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // Port 0 lets bind pick a free port, so getsockname must come after it to read the real number
  // back into addr. If a call fails, ok() turns false and port() stays 0.
  if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_.get(), 1) != 0 ||
      ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fd_.reset();
    return;
  }
  port_ = ntohs(addr.sin_port);
}

int Listener::accept(int timeoutMs) {
  pollfd p{fd_.get(), POLLIN, 0};
  // A poll error (-1) ends the same way as a timeout (0).
  if (::poll(&p, 1, timeoutMs) != 1) return -1;
  // Accepted sockets do not take over the listener's close-on-exec flag, and flags 0 leaves it
  // unset.
  return ::accept4(fd_.get(), nullptr, nullptr, 0);
}

long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace e2e
