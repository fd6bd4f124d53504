/*
 * The first request for a path creates the process's scratch directory and registers its removal
 * at exit; later requests reuse the stored name. A failed setup or write aborts like a failed
 * check, while a failed read returns the bytes gathered so far.
 */
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/dos_text.h"
#include "platform/unique_fd.h"

namespace fuzz {
namespace {

// Constructed before removeScratch is registered, so at exit the handler runs while the string
// still exists.
std::string& scratchDir() {
  static std::string dir;
  return dir;
}

void removeScratch() {
  std::error_code ec;
  if (!scratchDir().empty()) std::filesystem::remove_all(scratchDir(), ec);
}

const std::string& ensureScratch() {
  std::string& dir = scratchDir();
  if (!dir.empty()) return dir;
  // tmpfs keeps the millions of small writes of a fuzz run off the disk.
  const char* base = ::getenv("TMPDIR");
  std::string root = base && *base ? base : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  std::string templ = root + "/velmora-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so templ then holds the real path.
  if (!::mkdtemp(templ.data())) fail("cannot make a scratch directory", templ);
  dir = templ;
  ::atexit(removeScratch);
  return dir;
}

}  // namespace

std::string scratchPath(const std::string& name) { return ensureScratch() + "/" + name; }

void writeScratch(const std::string& path, std::string_view bytes) {
  // O_TRUNC matters because inputs reuse a path: 3 bytes written over 10 must leave 3.
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid() || !platform::writeAll(fd.get(), bytes)) fail("cannot write the scratch file", path);
}

std::string readScratch(const std::string& path) {
  std::string out;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char buf[65536];
  ssize_t n;
  while (fd.valid() && (n = ::read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

void fail(const char* what, std::string_view detail) {
  ::fprintf(stderr, "fuzz check failed: %s [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  ::abort();
}

}  // namespace fuzz
