#pragma once
// The setup utility's one record of answers, held for the whole run.

#include <string>
#include <vector>

namespace console {
class Console;
}

namespace setup {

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

  /// The lines of a keyword-layout file as read (without line ends), in file
  /// order. The file is written back from them: every line the utility does
  /// not ask about as it stands, the lines of its own keywords replaced where
  /// they stood. Empty for a new file and for the older layout.
  std::vector<std::string> fileLines;

  console::Console* con = nullptr;  ///< the screen the questions talk to
};

}  // namespace setup
