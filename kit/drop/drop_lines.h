#pragma once
// Pieces shared by the drop-file search and the drop-file readers: the
// layout table and the line readers.

#include <span>
#include <string>
#include <vector>

#include "kit/drop/drop_file.h"
#include "kit/settings.h"

namespace kit {

/// Reads the lines of one layout into `info`, which holds its defaults and
/// the file's path and format name. `path` is the file's own (the DORINFO
/// files carry the node in their name).
using DropReader = void (*)(const std::string& path, const std::vector<std::string>& lines, DropInfo& info);

/// One row of the layout table.
struct DropLayout {
  DropFormat format;
  const char* formatName;  ///< what DropInfo::format says: "DOOR.SYS", "DORINFO", ...
  /// The file's name in upper case, matched in any case; a '?' stands for
  /// the node's character (DORINFO?.DEF): the search looks for the node's
  /// file, and for node 1's when that is missing.
  const char* fileName;
  DropReader read;
};

/// Every layout the kit reads, in the search's order: on equal times a file
/// of an earlier row wins.
std::span<const DropLayout> dropLayouts();

/// The row whose file name `path`'s last part is, in any letter case (a '?'
/// matching any one character); null for any other name.
const DropLayout* dropLayoutOf(const std::string& path);

/// `layout`'s file name for `node`: its '?' replaced by the node's character
/// (a digit up to 9, A to Z for 10 to 35, 1 for any other node).
std::string dropFileNameFor(const DropLayout& layout, int node);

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

/// Brings the text fields of `info` (names, alias, location, system name)
/// into the PC character set the kit shows: a field that reads as UTF-8 by
/// platform::readsAsUtf8 is converted, any other is taken as CP437 already.
void textFieldsToCp437(DropInfo& info);

}  // namespace kit
