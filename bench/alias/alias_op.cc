// One alias-file operation of the door, in a process of its own, so that the
// benchmark measures it exactly as it measures the standard tool beside it.
//
//   bench_alias_op load ALIAS.IN ALIAS.OUT OWNER   the caller's entries, as at start-up
//   bench_alias_op used ALIAS.IN NAME OWNER        the used-name test of a new alias
//   bench_alias_op remove ALIAS.IN OWNER ALIAS     a removal's rewrite
#include <stdio.h>

#include <string>
#include <vector>

#include "door/alias/alias_file.h"

int main(int argc, char** argv) {
  const std::string op = argc > 1 ? argv[1] : "";
  if (op == "load" && argc == 5) {
    std::vector<std::string> in, out;
    bool ok = readOwnedAliases({argv[2], AliasKind::In}, argv[4], 10, in) == platform::Status::Ok &&
              readOwnedAliases({argv[3], AliasKind::Out}, argv[4], 1, out) == platform::Status::Ok;
    ::printf("%zu %zu\n", in.size(), out.size());
    return ok ? 0 : 1;
  }
  if (op == "used" && argc == 5) {
    AliasResult r = findNameUse({argv[2], AliasKind::In}, argv[3], argv[4], true);
    return r == AliasResult::Done ? 0 : r == AliasResult::Used ? 2 : 1;
  }
  if (op == "remove" && argc == 5) {
    AliasChange c;
    c.file = {argv[2], AliasKind::In};
    c.owner = argv[3];
    c.remove = true;
    c.oldAlias = argv[4];
    return changeAliasFile(c) == AliasResult::Done ? 0 : 1;
  }
  ::fprintf(stderr, "usage: bench_alias_op load|used|remove ...\n");
  return 64;
}
