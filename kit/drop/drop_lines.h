#pragma once
// Pieces shared by the drop-file search and the drop-file readers.

#include <string>
#include <vector>

namespace kit {

/// The drop-file layouts the kit reads.
enum class DropFormat { None, DoorSys, Door32Sys, Dorinfo, ChainTxt, SfdoorsDat, CallinfoBbs };

/// The layout a file name stands for, in any letter case (DORINFO plus any
/// one character plus .DEF); None for any other name.
DropFormat dropFormatOf(const std::string& fileName);

/// Line `n` (counted from 1) of `lines` without trailing blanks; empty when
/// the file is shorter.
std::string dropLine(const std::vector<std::string>& lines, std::size_t n);

/// The decimal number at the start of `text` (leading blanks and one sign
/// allowed, reading stops at the first other character). False, leaving
/// `value` alone, when there is no digit.
bool dropNumber(const std::string& text, long& value);

/// A yes-or-no line: yes when its first non-blank character is 1, G, T or Y
/// in either case.
bool dropYes(const std::string& text);

}  // namespace kit
