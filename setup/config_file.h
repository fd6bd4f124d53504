#pragma once
// Reading back and writing the door's configuration file. A file has either
// the keyword layout (keyword lines, the one this utility writes) or the older
// fixed-position layout (one value per line), which is only ever read.

#include <string>
#include <string_view>
#include <vector>

#include "setup/setup_state.h"

namespace setup {

/// One line split by the door's grammar: blanks are space and tab, ";" starts
/// a comment, the keyword runs to the next blank and is matched in any case.
struct ConfigLine {
  std::string keyword;  ///< upper-cased; empty for a blank or comment line
  std::string value;    ///< the value without comment and trailing blanks
  std::string tail;     ///< the rest of the line after the value
};

/// Splits `line` (without its line break). A value that starts in column 20
/// behind a keyword in column 0, as this utility writes it, keeps its leading
/// blanks, so that a written value reads back exactly.
ConfigLine splitConfigLine(std::string_view line);

/// True when `lines` are taken for the keyword layout.
bool isKeywordLayout(const std::vector<std::string>& lines);

/// Fills the answers of `state` from the lines of an existing file, clearing
/// those the file does not give; other lines go to `keptLines`.
void readConfigLines(SetupState& state, const std::vector<std::string>& lines);

/// Reads `configName` into `state`. 0 on success, 1 when it cannot be read.
int readExistingConfig(SetupState& state);

/// The bytes of the configuration file for `state`: our lines with CR LF,
/// keywords padded to 20 characters, then the kept lines.
std::string configText(const SetupState& state);

}  // namespace setup
