#include "platform/atomic_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/descriptor_io.h"
#include "platform/file_identity.h"
#include "platform/paths.h"

namespace platform {
namespace {

// The permission bits a replacement takes over from the file it replaces.
constexpr mode_t kKeptModeBits = 0666;

// Bytes are gathered up to kFlushAt before a write; a span of kDirectAt or
// more with nothing gathered is written as it is.
constexpr std::size_t kFlushAt = 64 * 1024, kDirectAt = 16 * 1024;

void setErr(std::string* err, const std::string& what) {
  if (err) *err = what + ": " + ::strerror(errno);
}

}  // namespace

AtomicFile::~AtomicFile() { abort(); }

bool isDefaultWorkName(std::string_view targetName, std::string_view name) {
  if (name.size() <= targetName.size() + 5 || !name.starts_with(targetName) || name[targetName.size()] != '.' ||
      !name.ends_with(".tmp"))
    return false;
  const std::string_view pid = name.substr(targetName.size() + 1, name.size() - targetName.size() - 5);
  return pid.find_first_not_of("0123456789") == std::string_view::npos;
}

bool AtomicFile::begin(const std::string& target, const std::string& workPath, std::string* err) {
  abort();
  target_ = target;
  work_ = workPath.empty() ? target + "." + std::to_string(::getpid()) + ".tmp" : workPath;
  failed_ = false;
  buf_.clear();
  buf_.reserve(kFlushAt);
  ::unlink(work_.c_str());
  int raw = ::open(work_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (raw < 0) {
    setErr(err, "cannot create " + work_);
    return false;
  }
  fd_.reset(raw);
  id_ = identityOfFd(raw);
  return true;
}

bool AtomicFile::stillOurs() const { return id_.known && identityOf(work_.c_str()) == id_; }

bool AtomicFile::flush() {
  if (failed_) return false;
  if (!buf_.empty() && !writeAll(fd_.get(), buf_)) failed_ = true;
  buf_.clear();
  return !failed_;
}

bool AtomicFile::write(std::string_view bytes) {
  if (!fd_.valid() || failed_) return false;
  // A large span goes straight to the file instead of through the buffer.
  if (buf_.empty() && bytes.size() >= kDirectAt) {
    if (!writeAll(fd_.get(), bytes)) failed_ = true;
    return !failed_;
  }
  if (buf_.size() + bytes.size() >= kFlushAt) {
    if (!flush()) return false;
    if (bytes.size() >= kDirectAt) return write(bytes);
  }
  buf_.append(bytes);
  return true;
}

bool AtomicFile::commit(std::string* err, const std::function<bool()>& mayCommit) {
  if (!fd_.valid()) {
    if (err) *err = "no replacement in progress";
    return false;
  }
  if (!flush()) {
    setErr(err, "cannot write " + work_);
    abort();
    return false;
  }
  struct stat st;
  mode_t mode = 0644;
  if (::stat(target_.c_str(), &st) == 0) {
    // Only the read and write bits: whoever could write the directory may
    // have put a set-id or executable file there, and the new file must not
    // become one under our name.
    mode = st.st_mode & kKeptModeBits;
    // The owner is kept only where we may (root): the gateway may run as
    // another user. The group is kept where we belong to it, so a board
    // whose nodes and gateway share a group keeps sharing the file.
    const uid_t owner = ::geteuid() == 0 ? st.st_uid : static_cast<uid_t>(-1);
    if (::fchown(fd_.get(), owner, st.st_gid) != 0) { /* not permitted: keep ours */ }
  }
  if (::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0) {
    setErr(err, "cannot flush " + work_);
    abort();
    return false;
  }
  auto dropWork = [this] {
    if (stillOurs()) ::unlink(work_.c_str());
  };
  // Checked: network file systems report write errors at the close.
  if (fd_.close() != 0) {
    setErr(err, "cannot close " + work_);
    dropWork();
    return false;
  }
  if (mayCommit && !mayCommit()) {
    if (err) *err = "the replacement of " + target_ + " is no longer wanted";
    dropWork();
    return false;
  }
  if (!stillOurs()) {
    // Another writer replaced the work file under us (it took our lock over
    // while we were stalled): its file is not ours to rename or remove.
    if (err) *err = work_ + " was replaced by another writer";
    return false;
  }
  if (::rename(work_.c_str(), target_.c_str()) != 0) {
    setErr(err, "cannot rename " + work_ + " to " + target_);
    dropWork();
    return false;
  }
  int dir = ::open(directoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void AtomicFile::abort() {
  if (!fd_.valid()) return;
  fd_.reset();
  if (stillOurs()) ::unlink(work_.c_str());
  buf_.clear();
}

bool atomicReplace(const std::string& target, std::string_view content, std::string* err) {
  AtomicFile file;
  if (!file.begin(target, "", err)) return false;
  file.write(content);
  return file.commit(err);
}

}  // namespace platform
