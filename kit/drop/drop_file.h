#pragma once
// Finding and reading the board's drop file.

#include <string>
#include <vector>

#include "kit/settings.h"

namespace kit {

/// Finds the drop file for this run: the sysop's custom drop file
/// (CustomFileName, outside local mode) when it can be opened; else the
/// location in `s.bbsDir` (a drop file itself, also when the board wrote its
/// name in another letter case, or a directory to search), then
/// the current directory and the directories named by RA, QUICK, PCB and BBS.
/// In each directory the node's DORINFO file, DORINFO1.DEF, CHAIN.TXT,
/// SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS and DOOR32.SYS are looked for in any
/// letter case; the newest wins, on equal times the earlier name, and a file
/// dated more than a minute ahead of the clock loses to every other. Returns
/// the path, or an empty text with `searched` listing the places looked at,
/// separated by ", ". `notes`, when given, gets a line for each file from the
/// future the search met: "drop file PATH is dated in the future; not taken"
/// or "...; taken: no other".
std::string findDropFile(const Config& s, std::string* searched, std::vector<std::string>* notes = nullptr);

/// Reads `path` in the format its file name says (DOOR.SYS, DOOR32.SYS,
/// DORINFO?.DEF, CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS, in any case) into
/// `info`, which starts from its defaults. Returns 1 on success, 0 when it
/// cannot be read or its name is none of these (a custom drop file is read
/// by readCustomDropFile). Passwords in drop files are never kept.
int readDropFile(const std::string& path, DropInfo& info);

/// Reads the sysop's custom drop file described by s.customFileName and
/// s.customFileLines. Returns 1 on success, 0 when it cannot be opened, when
/// none is configured, or in local mode.
int readCustomDropFile(const Config& s, DropInfo& info);

/// Reads the file that findDropFile returned: the custom layout when it is
/// s.customFileName, else the format its name says.
int readFoundDropFile(const Config& s, const std::string& path, DropInfo& info);

/// The node of this run: the TASK environment variable (decimal) when set,
/// else the Node keyword's value, else 1.
int dropNode(const Config& s);

/// The name of a node's DORINFO file: DORINFO<digit>.DEF for nodes up to 9,
/// a letter A to Z in place of the digit for 10 to 35, DORINFO1.DEF beyond.
std::string dorinfoFileName(int node);

}  // namespace kit
