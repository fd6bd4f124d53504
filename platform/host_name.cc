/*
 * Asks the system for the host name and reduces it for file names.
 */
#include "platform/host_name.h"

#include <unistd.h>

#include <climits>

#include "platform/ascii.h"

namespace platform {

std::string hostName() {
  // The last byte is kept from gethostname, so even a cut name ends in NUL.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
  return name;
}

std::string hostNameInFileNames() {
  std::string h = hostName();
  if (h.size() > 64) h.resize(64);
  for (char& c : h)
    if (!isLowerAscii(c) && !isUpperAscii(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_' && c != '.') c = '_';
  return h;
}

}  // namespace platform
