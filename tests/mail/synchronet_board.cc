/*
 * Builds a test board's user records and alias block as strings, leaving the writing of files to
 * the callers.
 */
#include "tests/mail/synchronet_board.h"

#include "door/mail/synchronet_aliases.h"

namespace mailtest {

std::string nameRecord(const std::string& handle) {
  std::string r = handle.substr(0, 25);
  // "Pat" gets 22 ETX; a longer handle was cut above.
  r.resize(25, '\x03');
  return r + "\r\n";
}

std::string userLine(const BoardUser& user) {
  std::string line = std::to_string(user.number) + "\t" + user.handle + "\t" + user.realName + "\t" +
                     user.handle +
                     "\tnote\t10.0.0.1\thost\tnet\t1 Main St\tTown\t12345\t555-0100\t19800101\tM\t"
                     "\t\t" + user.deleted + "\t0\t0\t24\t80\t\t\t\t\t\t\t\t\t\t\t\t" + kUserSecret;
  // Cuts as well as pads, so each line has 1000 bytes with its LF.
  line.resize(999, '\t');
  return line + "\n";
}

std::string synchronetBlock(const std::string& lines, const std::string& end) {
  // Empty `lines` leaves the two markers adjacent.
  return std::string(velmo::kSynchronetBlockBegin) + end + lines + std::string(velmo::kSynchronetBlockEnd) +
         end;
}

}  // namespace mailtest
