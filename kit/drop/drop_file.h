#pragma once
// Finding and reading the board's drop file.

#include <string>

#include "kit/settings.h"

namespace kit {

/// Finds the drop file for this run: the location in `s.bbsDir` (a drop file
/// itself or a directory to search), then the current directory and the
/// directories named by RA, QUICK, PCB and BBS. Returns the path, or an empty
/// text with `searched` listing the places looked at.
std::string findDropFile(const KitSettings& s, std::string* searched);

/// Reads `path` in the format its name says (or the custom layout of
/// CustomFileName) into `info`. Returns 1 on success, 0 when it cannot be read.
/// Passwords in drop files are never kept.
int readDropFile(const std::string& path, DropInfo& info);

/// Reads the sysop's custom drop file described by s.customFileName and
/// s.customFileLines. Returns 1 on success, 0 when it cannot be opened.
int readCustomDropFile(const KitSettings& s, DropInfo& info);

}  // namespace kit
