#pragma once
// The retired-names file: one name per line that nobody may take.

#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/lock_file.h"

namespace velmo {

/// The retired-names file, in the door's working directory.
inline constexpr const char* kTrashCanName = "TRASH.CAN";

/// True when a line of the file at `path` equals `name` without regard to
/// letter case. Read under the file's lock (waited for with `wait`); a missing or unreadable file
/// retires nothing, and neither does a FIFO, device or directory there (never
/// waited on): `problem`, when given, then says what was found, for the log.
/// A symbolic link is followed: the door's directory is the sysop's.
bool nameInTrashCan(const std::string& path, const std::string& name, const platform::LockWait& wait,
                    std::string* problem = nullptr, const platform::LockTimes& times = {});

/// nameInTrashCan without the file's lock, for a reader that holds both alias
/// files' locks: the sysop retires a name in TRASH.CAN (by one rename) before
/// removing it under those locks, so a reading made within such a hold sees
/// the name retired, or its removal comes after the hold and takes whatever
/// the hold added.
bool nameRetiredIn(const std::string& path, const std::string& name, std::string* problem = nullptr);

/// The names the file at `path` retires, read once without its lock, for a
/// reader that only looks and judges many names (the sysop's check): the file
/// is only ever replaced whole, so the reading is of one complete version. The
/// file is opened as nameInTrashCan opens it; one that cannot be read retires
/// nothing.
class RetiredNames {
 public:
  explicit RetiredNames(const std::string& path);
  /// True when a line of the file equals `name` without regard to letter case.
  bool holds(std::string_view name) const;

 private:
  std::unordered_set<std::string> lowered_;
};

/// Outcome of retiring a name.
enum class RetireResult { Added, AlreadyThere, Failed };

/// Adds `name` as a line of its own to the retired-names file at `path`
/// (made when missing), under the file's lock and by one atomic replacement;
/// a name already retired (without regard to case) changes nothing. `err`
/// says why on Failed.
RetireResult retireName(const std::string& path, const std::string& name, const platform::LockWait& wait,
                        std::string* err);

}  // namespace velmo
