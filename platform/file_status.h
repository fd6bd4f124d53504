#pragma once

namespace platform {

/// Outcome of opening or reading a file. A missing file is not an error:
/// callers decide whether NotFound is silent (a retired-names file) or fatal.
enum class Status { Ok, NotFound, Error };

}  // namespace platform
