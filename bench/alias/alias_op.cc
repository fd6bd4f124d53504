// One alias-file operation of the door, in a process of its own, so that the
// benchmark measures it exactly as it measures the baselines beside it. Each
// makes the call the door's screens make for it (door/alias/alias_ops.h).
//
//   bench_alias_op load ALIAS.IN ALIAS.OUT OWNER              the caller's entries, as at start-up
//   bench_alias_op used ALIAS.IN ALIAS.OUT NAME OWNER         the judgement of a new incoming alias alone
//   bench_alias_op add ALIAS.IN ALIAS.OUT NAME OWNER          NAME added to ALIAS.IN (addIncoming)
//   bench_alias_op remove ALIAS.IN ALIAS.OUT OWNER ALIAS      the caller's line of ALIAS removed (removeOwn)
//   bench_alias_op replace ALIAS.OUT ALIAS.IN OWNER OLD NEW   the outgoing alias OLD replaced by NEW
//                                                             (replaceOutgoing)
//
// Exit status: 0 done (the name is free), 2 the name is refused, 1 a failure.
#include <stdio.h>

#include <string>
#include <vector>

#include "door/alias/alias_ops.h"
#include "door/alias/trash_can.h"

using namespace velmo;

namespace {

int exitFor(const ChangeResult& r) {
  return r.outcome == Outcome::Done ? 0 : r.outcome == Outcome::Refused ? 2 : 1;
}

// The store as the screens make it: TRASH.CAN in the working directory.
AliasStore storeOf(const std::string& in, const std::string& out) {
  AliasStore store;
  store.aliasIn = in;
  store.aliasOut = out;
  store.trashCan = kTrashCanName;
  return store;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string op = argc > 1 ? argv[1] : "";
  if (op == "load" && argc == 5) {
    const AliasStore store = storeOf(argv[2], argv[3]);
    std::vector<std::string> in, out;
    bool ok = readCallerAliases(store, AliasKind::In, argv[4], 10, in) == platform::Status::Ok &&
              readCallerAliases(store, AliasKind::Out, argv[4], 1, out) == platform::Status::Ok;
    ::printf("%zu %zu\n", in.size(), out.size());
    return ok ? 0 : 1;
  }
  if (op == "used" && argc == 6) {
    // The screen no longer tests a name apart from its change: the judgement
    // alone is an addition by a caller with no slot left. Every rule is
    // tested on both files read under both locks, and the last one (Full)
    // refuses a free name, so nothing is written.
    const ChangeResult r = addIncoming(storeOf(argv[2], argv[3]), {argv[5], 0}, argv[4]);
    if (r.outcome != Outcome::Refused) return 1;
    return r.refusal == Refusal::Full ? 0 : 2;
  }
  if (op == "add" && argc == 6) {
    // As on a board whose MaxInAliases is 10.
    return exitFor(addIncoming(storeOf(argv[2], argv[3]), {argv[5], 10}, argv[4]));
  }
  if (op == "remove" && argc == 6) {
    return exitFor(removeOwn(storeOf(argv[2], argv[3]), {argv[4], 10}, AliasKind::In, argv[5]));
  }
  if (op == "replace" && argc == 7) {
    // Every line of the caller's goes in the same rewrite (OLD is the one
    // the screen showed).
    const ChangeResult r = replaceOutgoing(storeOf(argv[3], argv[2]), {argv[4], 10}, argv[6]);
    if (r.outcome == Outcome::Done && (r.callerAliases.size() != 1 || r.callerAliases[0] != argv[6])) {
      ::fprintf(stderr, "replace: %s is not the caller's outgoing alias after the change\n", argv[6]);
      return 1;
    }
    return exitFor(r);
  }
  ::fprintf(stderr, "usage: bench_alias_op load|used|add|remove|replace ...\n");
  return 64;
}
