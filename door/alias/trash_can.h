#pragma once
// The retired-names file: one name per line that nobody may take.

#include <string>

/// The retired-names file, in the door's working directory.
inline constexpr const char* kTrashCanName = "TRASH.CAN";

/// True when a line of the file at `path` equals `name` without regard to
/// letter case. Read under the file's lock; a missing or unreadable file
/// retires nothing.
bool nameInTrashCan(const std::string& path, const std::string& name);
