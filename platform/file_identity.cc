/*
 * Tells files apart by device and inode number; a failed lstat or fstat leaves the identity
 * unknown.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileIdentity identityOf(const char* path) {
  FileIdentity id;
  struct stat st;
  if (::lstat(path, &st) == 0) {
    id.known = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  return id;
}

FileIdentity identityOfFd(int fd) {
  FileIdentity id;
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    id.known = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  return id;
}

// An entry already gone compares unequal to a known id, so nothing is unlinked.
void removeIfSame(const char* path, const FileIdentity& id) {
  // lstat and unlink are async-signal-safe.
  if (id.known && !(identityOf(path) == id)) return;
  ::unlink(path);
}

}  // namespace platform
