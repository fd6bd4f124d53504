#include "door/alias/trash_can.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "door/alias/alias_file.h"
#include "platform/lock_file.h"
#include "platform/ascii.h"
#include "platform/atomic_replace.h"
#include "platform/dos_text.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace velmo {

namespace {

// True when a line of `reader`'s file equals `name` without regard to case.
// The reader hands each line without its break, so a last line without one
// keeps all its characters.
bool holdsName(platform::DosLineReader& reader, const std::string& name) {
  std::string_view line;
  while (reader.next(line))
    if (platform::equalsIgnoringCase(line, name)) return true;
  return false;
}

// Why `path` could not be opened as a regular file.
std::string whatIsWrong(const std::string& path) {
  const int openError = errno;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "not a regular file";
  return std::strerror(openError);
}

// One try with the lock held.
RetireResult retireLocked(const std::string& path, const std::string& name, std::string* err) {
  platform::UniqueFd fd;
  const platform::Status opened = platform::openRegularFile(path, fd);
  if (opened == platform::Status::Error) {
    *err = path + ": " + whatIsWrong(path);
    return RetireResult::Failed;
  }
  platform::AtomicFile out;
  if (fd) {
    platform::DosLineReader reader;
    reader.attach(fd.get());
    if (holdsName(reader, name)) return RetireResult::AlreadyThere;
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
      *err = path + ": " + std::strerror(errno);
      return RetireResult::Failed;
    }
  }
  if (!out.begin(path, "", err)) return RetireResult::Failed;
  bool written = fd ? copyWithNewLine(fd.get(), name, out) : out.write(name + "\r\n");
  if (!written) {
    *err = "cannot write the new " + path;
    return RetireResult::Failed;
  }
  return out.commit(err) ? RetireResult::Added : RetireResult::Failed;
}

}  // namespace

bool nameInTrashCan(const std::string& path, const std::string& name, const platform::LockWait& wait,
                    std::string* problem, const platform::LockTimes& times) {
  // The file is only ever replaced whole (by a rename), so a read without the
  // lock of a busy file still sees one complete version of it.
  const platform::LockResult lock = platform::lockFile(path, wait, times);
  const bool found = nameRetiredIn(path, name, problem);
  if (lock != platform::LockResult::Busy) platform::unlockFile(path);
  return found;
}

bool nameRetiredIn(const std::string& path, const std::string& name, std::string* problem) {
  platform::DosLineReader reader;
  const platform::Status opened = reader.open(path);
  if (opened == platform::Status::Error && problem) *problem = path + ": " + whatIsWrong(path) + ", taken as empty";
  return opened == platform::Status::Ok && holdsName(reader, name);
}

RetiredNames::RetiredNames(const std::string& path) {
  platform::DosLineReader reader;
  if (reader.open(path) != platform::Status::Ok) return;
  std::string_view line;
  while (reader.next(line)) lowered_.insert(platform::lowered(line));
}

bool RetiredNames::holds(std::string_view name) const { return lowered_.count(platform::lowered(name)) != 0; }

RetireResult retireName(const std::string& path, const std::string& name, const platform::LockWait& wait,
                        std::string* err) {
  std::string ignored;
  if (!err) err = &ignored;
  if (platform::lockFile(path, wait) == platform::LockResult::Busy) {
    *err = path + ": busy (another program holds its lock)";
    return RetireResult::Failed;
  }
  RetireResult result = retireLocked(path, name, err);
  platform::unlockFile(path);
  return result;
}

}  // namespace velmo
