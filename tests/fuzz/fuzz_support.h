#pragma once
// Shared pieces of the fuzz targets: a private scratch file per process and a
// check that stops the run loudly, so libFuzzer (or the replay test) keeps the
// input that broke a promise.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

/// A path inside a private scratch directory of this process (on tmpfs when
/// there is one), removed with its files when the process ends.
std::string scratchPath(const std::string& name);

/// Replaces the file at `path` with `bytes`.
void writeScratch(const std::string& path, std::string_view bytes);

/// The bytes of the file at `path` ("" when it cannot be read).
std::string readScratch(const std::string& path);

/// Prints `what` and aborts: the fuzzer records the input as a crash.
[[noreturn]] void fail(const char* what, std::string_view detail = {});

/// The fuzzer's bytes as text.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz

#define FUZZ_CHECK(cond, detail) \
  do {                           \
    if (!(cond)) ::fuzz::fail(#cond, (detail)); \
  } while (0)
