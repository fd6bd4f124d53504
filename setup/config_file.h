#pragma once
// Reading back and writing the door's configuration file. A file has either
// the keyword layout (keyword lines, the one this utility writes) or the older
// fixed-position layout (one value per line), which is only ever read.
// Keywords are known by the registry the door and its kit read them by.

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

/// True when `lines` are taken for the keyword layout: the first line begins
/// with "BB", is blank or a comment, or starts with a registered keyword; or,
/// whatever the first line, at least two later lines start with a registered
/// keyword (followed by a value, unless it is a flag or padded to column 20
/// as this utility writes it, so that a written file always reads back as a
/// keyword file). The older layout holds
/// bare values one a line, and one of them (a board called "Node 5 BBS") may
/// read as a keyword line, but not two.
bool isKeywordLayout(const std::vector<std::string>& lines);

/// Fills the answers of `state` from the lines of an existing file, clearing
/// those the file does not give; a keyword-layout file's lines are kept in
/// `fileLines` to be written back.
void readConfigLines(SetupState& state, const std::vector<std::string>& lines);

/// Reads `configName` into `state`. False when it cannot be read.
bool readExistingConfig(SetupState& state);

/// The bytes of the configuration file for `state`, every line with CR LF.
/// The lines of `fileLines` in their order, each as it stands, except those
/// of the utility's own keywords: the last line of each is replaced by the
/// keyword padded to 20 characters and the answer (with the line's trailing
/// blanks and comment when the answer is the value it held), an earlier line
/// of the same keyword is dropped, and so is every BeforeName line when H was
/// answered N, every USEENV line when I was. The answers the file had no line
/// for follow, in the order of a new file: BBSDir, SystemName, SysOpName,
/// Domain, MaxInAliases, UUPath, BeforeName, USEENV. A USEENV line that no
/// longer stands after the BBSDir line moves to the end.
std::string configText(const SetupState& state);

}  // namespace setup
