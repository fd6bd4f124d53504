#pragma once
// The sysop's check of a board: the configuration read as the door reads it,
// the drop-file location, the alias files and what dead doors left behind.
// It only looks: it takes no lock and writes no file.

#include <string>
#include <vector>

#include "door/core/door_config.h"
#include "door/mail/mail_maps.h"
#include "sysop/exit_status.h"

/// What one check is about and what it found.
struct BoardCheck {
  std::string configName;  ///< the configuration file, as the door is given it
  /// The directory the door starts in: the configuration file's (TRASH.CAN,
  /// explanation screens, work files, the drop-file search and every
  /// relative path of the configuration, unless DoorDir names another);
  /// empty for the current directory.
  std::string workDir;
  std::vector<std::string> findings;  ///< one line each, in the order found
  std::vector<std::string> notes;     ///< worth saying, but no fault (no caller on line now)
};

/// The files of a board, as the door started in a directory finds them.
struct BoardFiles {
  std::string workDir;  ///< DoorDir, or the directory the door starts in
  std::string aliasIn, aliasOut, trashCan;
  /// The board's log (LogFileName, taken from the directory the door starts
  /// in, as the door takes it); empty when the board keeps none.
  std::string logFile;
  velmo::MailMapSettings mail;  ///< mapsDir empty when the board keeps no mail tables
};

/// Reads `configName` as the door does and works out its files, for a door
/// started in `startDir` (empty: the current directory). False, with `err`
/// set, when the configuration cannot be read or names no alias directory.
bool readBoardFiles(const std::string& configName, const std::string& startDir, BoardFiles& files,
                    std::string* err);

/// What a check came to.
enum class CheckResult {
  AllWell,   ///< nothing found (notes may still have been made)
  Findings,  ///< `findings` says what
};

/// Runs every check and fills `check.findings` and `check.notes`.
CheckResult checkBoard(BoardCheck& check);

/// The directory a door given `configName` starts in: the configuration
/// file's own, wherever velmoset runs ("" for a name without a directory).
std::string boardDirectoryOf(const std::string& configName);

/// How a command prints what it found.
enum class ReportForm { Text, Json };

/// `velmoset --check CONFIG [--json]`: runs the check on CONFIG in the
/// board's directory and prints one line per finding and note, or one line
/// saying all is well; with Json one object with both lists. Returns the exit
/// status: kStatusDone all well, kStatusFault findings.
int runCheck(const std::string& configName, ReportForm form);
