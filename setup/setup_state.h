#pragma once
// The setup utility's one record of answers, held for the whole run.

#include <string>
#include <vector>

namespace console {
class Console;
}

namespace setup {

/// How a line of our own keywords stood in the file it was read from, so that
/// an unchanged value is written back with its trailing blanks and comment.
struct KeptTail {
  std::string value;  ///< the value as read
  std::string tail;   ///< what followed it on the line (blanks, "; comment")
};

struct SetupState {
  std::string configName;  ///< the configuration file, as typed or given
  std::string dropPath;    ///< BBSDir: drop-file directory or file
  std::string bbsName;     ///< SystemName
  std::string sysopName;   ///< SysOpName
  std::string maxInText;   ///< MaxInAliases, as typed (1 to 10 once asked)
  std::string aliasPath;   ///< UUPath: directory of the alias files, ending in "/"
  std::string domainName;  ///< Domain
  std::string beforeText;  ///< BeforeName
  bool beforeWanted = false;  ///< the BeforeName line is written
  bool envWanted = false;     ///< the USEENV line is written
  int aliasFilesCreated = 0;  ///< alias files question F created in this run

  /// Tails of our own keyword lines as read, by upper-case keyword.
  std::vector<std::pair<std::string, KeptTail>> keptTails;
  /// Lines of a read-back file that the utility does not write itself (other
  /// keywords, comments, blank lines), in file order, written after ours.
  std::vector<std::string> keptLines;

  console::Console* con = nullptr;  ///< the screen the questions talk to
};

}  // namespace setup
