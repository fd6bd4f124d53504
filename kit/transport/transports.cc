#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kit/screen/cp437.h"
#include "kit/transport/raw_mode.h"
#include "kit/transport/telnet.h"
#include "kit/transport/transport.h"
#include "platform/ascii.h"
#include "platform/dos_text.h"
#include "platform/unique_fd.h"

namespace kit {
namespace {

bool sameFile(int a, int b) {
  struct stat sa {}, sb {};
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// One connection on a pair of descriptors (the same one for sockets and
// devices). The kinds differ only in filtering, modes and carrier.
class FdTransport : public Transport {
 public:
  FdTransport(TransportKind kind, int in, int out) : kind_(kind), in_(in), out_(out) {}

  int inputFd() const override { return in_; }
  ReadStatus read(std::string& data) override {
    char buf[4096];
    ssize_t n = ::read(in_, buf, sizeof buf);
    if (n > 0) {
      if (telnet_) {
        // The client's option requests are answered at once; a failed
        // answer shows as a failed write later, so it is not checked here.
        std::string answers;
        telnet_->input(std::string_view(buf, n), data, answers);
        if (!answers.empty()) platform::writeAll(out_, answers);
      } else if (utf8_)
        fromUtf8_.input(std::string_view(buf, n), data);
      else
        data.append(buf, n);
      return ReadStatus::Data;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
      return ReadStatus::Nothing;
    // End of file, EIO from a hung-up terminal, a reset socket: all mean the
    // caller is gone.
    return ReadStatus::Closed;
  }
  bool write(std::string_view bytes) override {
    if (utf8_) return platform::writeAll(out_, cp437ToUtf8(bytes));
    if (telnet_) {
      std::string wire;
      telnet_->output(bytes, wire);
      return platform::writeAll(out_, wire);
    }
    return platform::writeAll(out_, bytes);
  }
  void restore() override { raw_.restore(); }
  bool isConnection(int fd) const override { return sameFile(fd, in_) || sameFile(fd, out_); }
  TransportKind kind() const override { return kind_; }

  TransportKind kind_;
  int in_, out_;
  platform::UniqueFd owned_;
  RawMode raw_;
  bool utf8_ = false;
  std::unique_ptr<TelnetSession> telnet_;  ///< only on a raw telnet socket
  Utf8ToCp437 fromUtf8_;
};

class SocketTransport : public FdTransport {
 public:
  using FdTransport::FdTransport;
  void hangUp() override { shutdown(in_, SHUT_RDWR); }
};

class SerialTransport : public FdTransport {
 public:
  using FdTransport::FdTransport;
  bool carrier() override {
    int bits = 0;
    // Lines that cannot report DCD count as connected.
    if (ioctl(in_, TIOCMGET, &bits) != 0) return true;
    return bits & TIOCM_CAR;
  }
  bool pollsCarrier() const override { return true; }
  void hangUp() override {
    int dtr = TIOCM_DTR;
    ioctl(in_, TIOCMBIC, &dtr);
  }
};

speed_t speedFor(long bps) {
  static const struct { long bps; speed_t speed; } kSpeeds[] = {
      {300, B300},     {1200, B1200},   {2400, B2400},     {4800, B4800},
      {9600, B9600},   {19200, B19200}, {38400, B38400},   {57600, B57600},
      {115200, B115200}, {230400, B230400},
  };
  for (const auto& s : kSpeeds)
    if (s.bps == bps) return s.speed;
  return B0;
}

}  // namespace

bool Transport::waitForInput(std::int64_t timeoutMs, int wakeFd) {
  if (timeoutMs < 0) timeoutMs = 0;
  if (timeoutMs > INT_MAX) timeoutMs = INT_MAX;
  struct pollfd fds[2] = {{inputFd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int n = poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(timeoutMs));
  return n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
}

std::unique_ptr<Transport> openStdio(std::string*) {
  auto t = std::make_unique<FdTransport>(TransportKind::Stdio, 0, 1);
  // Boards leave a pseudo-terminal cooked and echoing; a pipe needs nothing.
  t->raw_.enter(0);
  return t;
}

std::unique_ptr<Transport> openLocal(bool utf8, std::string* err) {
  std::unique_ptr<FdTransport> t;
  if (isatty(0)) {
    t = std::make_unique<FdTransport>(TransportKind::Local, 0, isatty(1) ? 1 : 0);
  } else {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (err) *err = "local mode needs a terminal, and there is none";
      return nullptr;
    }
    t = std::make_unique<FdTransport>(TransportKind::Local, fd, fd);
    t->owned_.reset(fd);
  }
  t->raw_.enter(t->in_);
  t->utf8_ = utf8;
  return t;
}

bool isOpenSocket(long fd) {
  int type = 0;
  socklen_t len = sizeof type;
  return fd >= 0 && fd <= INT_MAX &&
         getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

std::unique_ptr<Transport> openSocket(long fd, bool telnet, std::string* err) {
  if (!isOpenSocket(fd)) {
    if (err) *err = "descriptor " + std::to_string(fd) + " from the drop file is not an open socket";
    return nullptr;
  }
  const int sock = static_cast<int>(fd);
  auto t = std::make_unique<SocketTransport>(TransportKind::Socket, sock, sock);
  if (telnet) {
    t->telnet_ = std::make_unique<TelnetSession>();
    // Character mode before the first screen: the board may have handed
    // over a connection that nobody negotiated. A caller already gone
    // shows at the first screen's write, as it would without telnet.
    std::string offers;
    t->telnet_->start(offers);
    platform::writeAll(sock, offers);
  }
  return t;
}

std::unique_ptr<Transport> openSerial(const std::string& device, long bps, std::string* err) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct termios modes {};
  if (fd < 0 || tcgetattr(fd, &modes) != 0) {
    if (err) *err = "cannot open the serial port " + device + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  auto t = std::make_unique<SerialTransport>(TransportKind::Serial, fd, fd);
  t->owned_.reset(fd);
  t->raw_.enter(fd);
  cfmakeraw(&modes);
  // DCD must count, so no CLOCAL; drop the line when the port closes.
  modes.c_cflag &= ~CLOCAL;
  modes.c_cflag |= CREAD | HUPCL;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  if (speed_t s = speedFor(bps); s != B0) {
    cfsetispeed(&modes, s);
    cfsetospeed(&modes, s);
  }
  tcsetattr(fd, TCSANOW, &modes);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return t;
}

bool localeIsUtf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::string s = platform::lowered(v);
    return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace kit
