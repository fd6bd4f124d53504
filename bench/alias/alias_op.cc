// One alias-file operation of the door, in a process of its own, so that the
// benchmark measures it exactly as it measures the baselines beside it. Each
// makes the calls the door's screens make for it, in the same order.
//
//   bench_alias_op load ALIAS.IN ALIAS.OUT OWNER              the caller's entries, as at start-up
//   bench_alias_op used ALIAS.IN ALIAS.OUT NAME OWNER         a new incoming alias's used-name test
//   bench_alias_op add ALIAS.IN ALIAS.OUT NAME OWNER          the test, then NAME added to ALIAS.IN
//   bench_alias_op remove ALIAS.IN OWNER ALIAS                the caller's line of ALIAS removed
//   bench_alias_op replace ALIAS.OUT ALIAS.IN OWNER OLD NEW   the outgoing alias OLD replaced by NEW
//
// Exit status: 0 done (the name is free), 2 the name is taken, 1 a failure.
#include <stdio.h>

#include <string>
#include <vector>

#include "door/alias/alias_file.h"

using namespace velmo;

namespace {

int exitFor(AliasResult r) { return r == AliasResult::Done ? 0 : r == AliasResult::Used ? 2 : 1; }

}  // namespace

int main(int argc, char** argv) {
  const std::string op = argc > 1 ? argv[1] : "";
  if (op == "load" && argc == 5) {
    std::vector<std::string> in, out;
    bool ok = readOwnedAliases({argv[2], AliasKind::In}, argv[4], 10, in) == platform::Status::Ok &&
              readOwnedAliases({argv[3], AliasKind::Out}, argv[4], 1, out) == platform::Status::Ok;
    ::printf("%zu %zu\n", in.size(), out.size());
    return ok ? 0 : 1;
  }
  if ((op == "used" || op == "add") && argc == 6) {
    // The door asks the other file first (a name must not be another
    // caller's address), then its own as part of the change.
    AliasResult r = findNameUse({argv[3], AliasKind::Out}, argv[4], argv[5], false);
    if (r != AliasResult::Done) return exitFor(r);
    if (op == "used") return exitFor(findNameUse({argv[2], AliasKind::In}, argv[4], argv[5], true));
    AliasChange c;
    c.file = {argv[2], AliasKind::In};
    c.owner = argv[5];
    c.add = true;
    c.newAlias = argv[4];
    // As on a board whose MaxInAliases is 10: the caller's lines are counted
    // under the lock, and the screen takes them from the change.
    c.ownedLimit = 10;
    OwnedAliases owned{10, {}};
    return exitFor(changeAliasFile(c, nullptr, &owned));
  }
  if (op == "remove" && argc == 5) {
    AliasChange c;
    c.file = {argv[2], AliasKind::In};
    c.owner = argv[3];
    c.remove = true;
    c.oldAlias = argv[4];
    OwnedAliases owned{10, {}};
    return exitFor(changeAliasFile(c, nullptr, &owned));
  }
  if (op == "replace" && argc == 7) {
    AliasResult r = findNameUse({argv[3], AliasKind::In}, argv[6], argv[4], false);
    if (r != AliasResult::Done) return exitFor(r);
    AliasChange c;
    c.file = {argv[2], AliasKind::Out};
    c.owner = argv[4];
    // Every line of the caller's goes in the same rewrite (OLD is the one
    // the screen showed).
    c.add = true;
    c.replaceOwned = true;
    c.newAlias = argv[6];
    OwnedAliases owned{1, {}};
    AliasResult r2 = changeAliasFile(c, nullptr, &owned);
    if (r2 == AliasResult::Done && (owned.aliases.size() != 1 || owned.aliases[0] != argv[6])) {
      ::fprintf(stderr, "replace: %s is not the caller's outgoing alias after the change\n", argv[6]);
      return 1;
    }
    return exitFor(r2);
  }
  ::fprintf(stderr, "usage: bench_alias_op load|used|add|remove|replace ...\n");
  return 64;
}
