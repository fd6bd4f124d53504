#include "door/alias/trash_can.h"

#include "door/alias/alias_file.h"
#include "door/core/lock.h"
#include "platform/ascii.h"
#include "platform/dos_text.h"

bool nameInTrashCan(const std::string& path, const std::string& name) {
  lockFile(path);
  platform::DosLineReader reader;
  bool found = false;
  if (reader.open(path) == platform::Status::Ok) {
    std::string line;
    // The reader hands each line without its break, so a last line without
    // one keeps all its characters.
    while (!found && reader.next(line)) found = platform::equalsIgnoringCase(line, name);
  }
  unlockFile(path);
  return found;
}
