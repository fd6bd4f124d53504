/*
 * Keeps a signal that interrupts a read or write from passing for a failure; readToEnd() gets this
 * from readSome(), writeAll() retries by itself.
 */
#include "platform/descriptor_io.h"

#include <errno.h>
#include <unistd.h>

namespace platform {

ssize_t readSome(int fd, char* buf, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool readToEnd(int fd, std::string& text, std::size_t limit) {
  char buf[16384];
  std::size_t got = 0;
  while (got < limit) {
    // With a limit of 20000, after a full 16384 the next read asks for 3616.
    const std::size_t want = limit - got < sizeof buf ? limit - got : sizeof buf;
    const ssize_t n = readSome(fd, buf, want);
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN ends here too, perhaps with part of the bytes already written.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace platform
