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

/// The retired-names file the utility offers to make beside new alias files,
/// and the names it is made with. Both are the door's (its alias rules keep
/// the one list); the program hands them in. No names, no offer.
struct TrashCanOffer {
  std::string fileName;            ///< in the current directory, as the door finds it
  std::vector<std::string> names;  ///< one line each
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
  TrashCanOffer trashCan;     ///< offered when question F creates both alias files

  /// Tails of our own keyword lines as read, by upper-case keyword.
  std::vector<std::pair<std::string, KeptTail>> keptTails;
  /// Lines of a read-back file that the utility does not write itself (other
  /// keywords, comments, blank lines), in file order, written after ours.
  std::vector<std::string> keptLines;

  console::Console* con = nullptr;  ///< the screen the questions talk to
};

}  // namespace setup
