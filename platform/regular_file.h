#pragma once
// Opening a file that must be a plain file. The open never waits: a FIFO or
// a device put where a file belongs is refused at once instead of hanging the
// program on open or read, and a directory is never read as text.

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/file_status.h"
#include "platform/unique_fd.h"

namespace platform {

/// How openRegularFile opens: the access and creation flags of open(2), the
/// mode of a file it creates, and whether the path's last part may be a
/// symbolic link (each caller keeps its own rule for that).
struct RegularOpen {
  int flags = O_RDONLY;
  mode_t mode = 0644;
  bool followLinks = true;
};

/// Opens `path` as `how` says, with O_NONBLOCK and O_CLOEXEC (and O_NOFOLLOW
/// when links are not followed), and keeps the descriptor only when fstat
/// shows a regular file; O_NONBLOCK is then taken off again. Ok with `fd`
/// (and `st`, when given, filled in); NotFound when nothing is at `path`
/// (ENOENT or ENOTDIR); Error for any other failure and for anything that is
/// not a regular file. `fd` is left empty unless Ok.
Status openRegularFile(const std::string& path, UniqueFd& fd, struct stat* st = nullptr,
                       const RegularOpen& how = {});

/// True when `path` names an existing regular file (not a directory, not a
/// device). Symbolic links are followed. Only a look: a file that must be
/// read is opened with openRegularFile, which cannot be fooled by a swap.
bool isRegularFile(const std::string& path);

/// True when anything exists at `path`, a dangling symbolic link included
/// (lstat succeeds).
bool pathExists(const std::string& path);

}  // namespace platform
