#pragma once
// The questions that fill SetupState, each under its review-menu letter, and
// the small screen operations they share. Each prints from the logical cursor.

#include <string_view>

#include "setup/setup_state.h"

namespace setup {

/// The widths of the answers: 80 characters, the number of aliases 4.
constexpr std::size_t kFieldWidth = 80;
constexpr std::size_t kMaxInWidth = 4;

/// Moves the logical cursor to row 3, column 0 and clears to the end of the
/// screen in the current attribute; the title box stays.
void clearWorkArea(SetupState& state);

/// Reads keys with echo at the same place, capitals for letters, until one of
/// `keys` comes (or a cursor or function key, which gives 0).
int waitKeyIn(SetupState& state, std::string_view keys);

/// A: where the board puts the drop file (a directory, or the file itself).
void askDropPath(SetupState& state);
/// B: the board's name, kept in the PC character set (typed UTF-8 is
/// converted, "?" for a character the PC set lacks), as the door shows it.
void askBbsName(SetupState& state);
/// C: the system operator's first and last name, in the PC character set as B.
void askSysopName(SetupState& state);
/// E: how many incoming aliases a caller may have, 1 to 10, kept as typed.
void askMaxIn(SetupState& state);
/// F: the directory of ALIAS.IN and ALIAS.OUT; both must exist or be created.
/// When this question created both, and the offer's retired-names file is
/// missing, it offers to write that file with the offer's names.
void askAliasPath(SetupState& state);
/// G: the board's Internet domain. A domain the door would refuse by the
/// registry's Domain rule (too long, or not usable in an address) is refused
/// below the prompt and asked again.
void askDomain(SetupState& state);
/// H: whether a text goes before every name, and which. A text the door
/// would refuse by the registry's Prefix rule is refused and asked again.
void askBeforeName(SetupState& state);
/// I: whether each node's environment gives the drop-file location.
void askUseEnv(SetupState& state);

/// The number at the start of `text` as the door reads it: blanks, an
/// optional sign, digits; no digits give 0; a number beyond the int range is
/// held at its bound (the door's rule: platform::readLeadingIntSaturated).
int leadingNumber(std::string_view text);

/// The most incoming aliases a caller can have: the door's slots.
constexpr int kMostIncomingAliases = 10;

/// True when the door reads `text` as 1 to 10 incoming aliases. A larger
/// number, however large, is refused: the door would take it as ten.
bool maxInAccepted(std::string_view text);

}  // namespace setup
