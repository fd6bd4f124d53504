// The baseline for the door's start-up: a minimal program that writes the
// same bytes as the door's main screen (read from a file) and then waits for
// a key, as the door does.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string screen = bytes.str();
  if (::write(1, screen.data(), screen.size()) != static_cast<ssize_t>(screen.size())) return 1;
  char key;
  return ::read(0, &key, 1) == 1 ? 0 : 1;
}
