#pragma once

namespace velmo {

/// Which of the two alias files, and so which field comes first on a line:
/// ALIAS.IN holds "alias,user" lines, ALIAS.OUT "user,alias" lines.
enum class AliasKind { In, Out };

}  // namespace velmo
