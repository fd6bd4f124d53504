#pragma once
// The sysop's check of a board: the configuration read as the door reads it,
// the drop-file location, the alias files and what dead doors left behind.
// It only looks: it takes no lock and writes no file.

#include <string>
#include <vector>

/// What one check is about and what it found.
struct BoardCheck {
  std::string configName;  ///< the configuration file, as the door is given it
  /// The door's working directory (TRASH.CAN, explanation screens, work
  /// files), unless DoorDir names another; empty for the current directory.
  std::string workDir;
  std::vector<std::string> findings;  ///< one line each, in the order found
};

/// Runs every check and fills `check.findings`. Returns 0 when nothing was
/// found, 1 otherwise.
int checkBoard(BoardCheck& check);

/// `velmoset --check CONFIG`: runs the check on CONFIG in the current
/// directory and prints one line per finding, or one line saying all is well.
/// Returns the exit status: 0 all well, 1 findings or a wrong command line.
int runCheck(int argc, char** argv);
