/*
 * Builds both drop files from fixed lists of lines, with a few values filled in from the
 * arguments. A line's position is its meaning, so even the empty ones must stay.
 */
#include "tests/support/drop_files.h"

#include "tests/support/text.h"

namespace support {

std::string doorSys(const DoorSysCaller& c) {
  return crlf({"COM1:", "38400", "8", std::to_string(c.node), "38400", "Y", "Y", "Y", "Y", c.name,
               "Springfield, OR", "541-555-0147", "541-555-0147", "SECRET", "50", "117", "03/14/26", "2700",
               "45", c.graphics, "25", "N", "", "0", "12/31/26", "42", "Z", "3", "12", "0", "10240", "07/04/71",
               "/bbs/node3/", "/bbs/data/", "Sam Sysop", "Elmo", "00:00", "Y", "N", "Y", "15", "0", "03/14/26",
               "20:15", "19:05", "99", "0", "150", "2048", "", "0", "8"});
}

std::string door32Sys(int commType, int handle) {
  return crlf({std::to_string(commType), std::to_string(handle), "38400", "The Test BBS", "7", "Pat Elmore", "pat",
               "100", "60", "1", "1"});
}

}  // namespace support
