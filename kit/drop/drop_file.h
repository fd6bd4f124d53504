#pragma once
// Finding and reading the board's drop file.

#include <string>
#include <string_view>
#include <vector>

#include "kit/settings.h"

namespace kit {

/// The drop-file layouts the kit reads. Each has one row in the kit's layout
/// table (kit/drop/drop_readers.cc): its name, its file name and its reader.
enum class DropFormat { None, Dorinfo, ChainTxt, SfdoorsDat, DoorSys, CallinfoBbs, Door32Sys };

/// Finds the drop file for this run: the sysop's custom drop file
/// (CustomFileName, outside local mode) when it can be opened; else the
/// location in `s.bbsDir` (a drop file itself, also when the board wrote its
/// name in another letter case, or a directory to search), then
/// the current directory and the directories named by RA, QUICK, PCB and BBS.
/// In each directory the file of every layout is looked for in any letter
/// case, in the layout table's order (the node's DORINFO file, or
/// DORINFO1.DEF when that is missing, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS,
/// CALLINFO.BBS, DOOR32.SYS). The newest wins, on equal times the earlier
/// row (of one name in two letter cases, the first in byte order), and a
/// file dated more than a minute ahead of the clock loses to every other. Returns
/// the path, or an empty text with `searched` listing the places looked at,
/// separated by ", ". `notes`, when given, gets a line for each file from the
/// future the search met: "drop file PATH is dated in the future; not taken"
/// or "...; taken: no other".
std::string findDropFile(const Config& s, std::string* searched, std::vector<std::string>* notes = nullptr);

/// Reads `path` in the layout its file name says (a file name of the layout
/// table, in any case) into `info`, which starts from its defaults. False,
/// leaving `info` alone, when it cannot be read or its name is none of the
/// table's (a custom drop file is read by readCustomDropFile). Passwords in
/// drop files are never kept. Names and the other texts come in the PC
/// character set: a field written in UTF-8 is converted (textFieldsToCp437).
/// A time-left line in minutes is read as seconds when it holds more than a
/// day's minutes (1440), and always in a DOOR32.SYS whose line 4 names WWIV,
/// which writes seconds there.
bool readDropFile(const std::string& path, DropInfo& info);

/// Reads the sysop's custom drop file described by s.customFileName and
/// s.customFileLines. False, leaving `info` alone, when none is configured,
/// in local mode, or when it cannot be read.
bool readCustomDropFile(const Config& s, DropInfo& info);

/// Reads the file that findDropFile returned: the custom layout when it is
/// s.customFileName, else the layout its name says. False as the reader
/// taken says.
bool readFoundDropFile(const Config& s, const std::string& path, DropInfo& info);

/// The layout that a DropInfo::format text names ("DOOR32.SYS", "DORINFO",
/// ..., in any case); None for any other text, "CUSTOM" included.
DropFormat dropFormatNamed(std::string_view formatName);

/// The node of this run: the TASK environment variable (decimal) when set,
/// else the Node keyword's value, else 1.
int dropNode(const Config& s);

/// The name of a node's DORINFO file: DORINFO<digit>.DEF for nodes up to 9,
/// a letter A to Z in place of the digit for 10 to 35, DORINFO1.DEF beyond.
std::string dorinfoFileName(int node);

}  // namespace kit
