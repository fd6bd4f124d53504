#pragma once
// Replacing a shared file so that every reader sees either the old content or
// the new, never a part: write a work file beside it, flush it to disk, and
// rename it over the original. The original is never truncated or unlinked.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_identity.h"
#include "platform/paths.h"  // directoryOf, which the work files are placed with
#include "platform/unique_fd.h"

namespace platform {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  /// An unfinished replacement is abandoned: the work file is removed and the
  /// target keeps its old content.
  ~AtomicFile();

  /// Creates the work file `workPath` afresh and exclusively, never through a
  /// symbolic link (a stale one of that name is unlinked first, so a writer
  /// that still holds it open writes into a file nobody will rename). It must
  /// lie in the same directory as `target`. Empty `workPath` picks
  /// "<target>.<pid>.tmp". Returns false, with `err` set, when the work file
  /// cannot be made.
  bool begin(const std::string& target, const std::string& workPath, std::string* err = nullptr);

  /// Buffers `bytes` for the work file; false once any write has failed.
  bool write(std::string_view bytes);

  /// Flushes, gives the work file the target's read and write bits (mode &
  /// 0666: never a set-id, sticky or execute bit; 0644 for a new target) and
  /// its group where this process may (its owner too when run as root),
  /// fsyncs it, closes it, asks `mayCommit` (when given) whether the
  /// replacement may still go ahead, renames the work file over the target and
  /// fsyncs the directory. `mayCommit` runs after every slow step, right
  /// before the rename, so a writer stalled in a flush learns there that its
  /// content is no longer wanted. The rename happens only while the work name
  /// is still this writer's file. On any failure or a refusal the work file is
  /// removed, the target is left as it was, and false is returned with `err`
  /// set.
  bool commit(std::string* err = nullptr, const std::function<bool()>& mayCommit = {});

  /// Removes the work file (only while the name is still ours); the target is
  /// untouched.
  void abort();

  bool active() const { return fd_.valid(); }
  const std::string& workPath() const { return work_; }

 private:
  bool flush();
  bool stillOurs() const;

  UniqueFd fd_;
  std::string target_, work_, buf_;
  bool failed_ = false;
  FileIdentity id_;  // the work file, as begin() made it
};

/// True when `name` (a file name without its directory) is the work file a
/// replacement of a file named `targetName` makes when given none of its
/// own: "<targetName>.<process id>.tmp".
bool isDefaultWorkName(std::string_view targetName, std::string_view name);

/// Replaces `target` with `content` in one step, as AtomicFile does.
bool atomicReplace(const std::string& target, std::string_view content, std::string* err = nullptr);

}  // namespace platform
