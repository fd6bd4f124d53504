// The floor for the door's start-up: a program that only writes the same
// bytes as the door's main screen (read from a file) and then waits for a
// key, as the door does. Plain system calls, linked with --as-needed, so it
// loads nothing but the C library.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  static char screen[1 << 16];
  int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  ssize_t n = ::read(fd, screen, sizeof screen);
  ::close(fd);
  if (n <= 0 || ::write(1, screen, static_cast<size_t>(n)) != n) return 1;
  char key;
  return ::read(0, &key, 1) == 1 ? 0 : 1;
}
