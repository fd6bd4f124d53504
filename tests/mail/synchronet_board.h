#pragma once
// The board's user files and alias.cfg's block as the board and the door
// write them, for the tests of the board's own alias table.

#include <string>

namespace mailtest {

/// Stands in every user.tab line among the fields never read (a password's
/// place): it must never show in a log or in alias.cfg.
inline const std::string kUserSecret = "hunter2-secret";

/// One user of a test board.
struct BoardUser {
  int number = 0;
  std::string handle, realName;
  std::string deleted = "0";  ///< user.tab's deleted flag field
};

/// A name.dat record: the handle padded with ETX to 25 bytes, then CR LF.
std::string nameRecord(const std::string& handle);

/// A user.tab line: number, handle, real name, the rest of a record (with
/// kUserSecret among it), padded with TABs to 999 bytes and an LF.
std::string userLine(const BoardUser& user);

/// The door's block of `lines` (each already ended by `end`), with its
/// markers ended by `end`.
std::string synchronetBlock(const std::string& lines, const std::string& end);

}  // namespace mailtest
