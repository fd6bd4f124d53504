#include "tests/e2e/session_board.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace e2e {

SessionBoard::SessionBoard() {
  door = tmp.file("door");
  uucp = tmp.file("uucp");
  node = tmp.file("node1");
  for (const std::string& d : {door, uucp, node}) ::mkdir(d.c_str(), 0755);
  harness::writeFile(uucp + "/ALIAS.IN", kAliasInStart);
  harness::writeFile(uucp + "/ALIAS.OUT", kAliasOutStart);
  harness::writeFile(door + "/TRASH.CAN", "root\r\npostmaster\r\n");
}

void SessionBoard::writeConfig(const std::vector<std::string>& extra) const {
  std::string text = "BBSDir              " + node + "/\r\n"
                     "SystemName          The Test BBS\r\n"
                     "SysOpName           Sam Sysop\r\n"
                     "Domain              yourbbs.com\r\n"
                     "MaxInAliases        5\r\n"
                     "UUPath              " + uucp + "/\r\n";
  for (const std::string& line : extra) text += line + "\r\n";
  harness::writeFile(door + "/velmo.cfg", text);
}

void SessionBoard::writeDoor32(int commType, int handle) const {
  std::string text = std::to_string(commType) + "\r\n" + std::to_string(handle) + "\r\n" +
                     "38400\r\nThe Test BBS\r\n7\r\nPat Elmore\r\npat\r\n100\r\n60\r\n1\r\n1\r\n";
  harness::writeFile(node + "/DOOR32.SYS", text);
}

std::string SessionBoard::aliasIn() const { return harness::readFile(uucp + "/ALIAS.IN"); }
std::string SessionBoard::aliasOut() const { return harness::readFile(uucp + "/ALIAS.OUT"); }

std::vector<std::string> SessionBoard::leftovers() const {
  // Everything but the files the board keeps is a lock or work file.
  const std::vector<std::string> kept{"velmo.cfg", "TRASH.CAN", "ALIAS.IN", "ALIAS.OUT"};
  std::vector<std::string> found;
  for (const std::string& dir : {door, uucp})
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      std::string name = e.path().filename();
      bool keep = false;
      for (const std::string& k : kept) keep = keep || name == k;
      if (!keep) found.push_back(name);
    }
  return found;
}

harness::RunOptions SessionBoard::velmoOptions() const {
  harness::RunOptions o;
  o.argv = {VELMO_PROGRAM, "velmo.cfg"};
  o.cwd = door;
  o.env = {{"PCBDRIVE", ""}, {"PCBDIR", ""}, {"TASK", ""}, {"RA", ""}, {"QUICK", ""}, {"PCB", ""}, {"BBS", ""}};
  return o;
}

Listener::Listener() {
  fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd_) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_.get(), 1) != 0 ||
      ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fd_.reset();
    return;
  }
  port_ = ntohs(addr.sin_port);
}

int Listener::accept(int timeoutMs) {
  pollfd p{fd_.get(), POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return -1;
  return ::accept4(fd_.get(), nullptr, nullptr, 0);
}

long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace e2e
