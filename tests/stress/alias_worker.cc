// Makes alias-file changes in a loop through the door's own alias store, for
// the crash, reader and take-over tests. The one-second unit comes from
// VELMORA_TEST_SECOND_MS.
//
//   alias_worker toggle FILE OWNER ALIAS COUNT   add then remove ALIAS, COUNT times (0: forever)
//   alias_worker churn FILE OWNER COUNT SEED     random adds and removals of OWNER's own names
//   alias_worker churnuntil FILE OWNER SEED STOP  the same until the file STOP exists; a change
//                                                that gave up is journaled "gave up NAME"
//   alias_worker add FILE OWNER ALIAS            one claim; exit 0 done, 2 used, 5 busy, 1 failed
//   alias_worker remove FILE OWNER ALIAS         one removal; exit 0 done, 1 failed
//   alias_worker claims FILE OWNER NAME...       after "starting", waits for a byte on
//                                                standard input, then claims each name
//                                                and prints "done NAME" or "used NAME"
//                                                (exit 3 after "gave up NAME")
//
// Prints "starting" when it begins and, for churn, one journal line per
// change that is on disk ("added NAME", "removed NAME").
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>

#include "door/alias/alias_ops.h"
#include "kit/door_kit.h"
#include "platform/cleanup.h"
#include "platform/paths.h"

using namespace velmo;

namespace {

// One alias file and the other one beside it (ALIAS.IN or ALIAS.OUT), which
// every claim reads as well.
struct AliasFile {
  AliasStore store;
  AliasKind kind = AliasKind::In;
};

AliasFile fileFor(const std::string& path) {
  AliasFile f;
  f.kind = path.ends_with(".OUT") ? AliasKind::Out : AliasKind::In;
  const std::string dir = platform::directoryOf(path);
  f.store.aliasIn = f.kind == AliasKind::In ? path : dir + "/ALIAS.IN";
  f.store.aliasOut = f.kind == AliasKind::Out ? path : dir + "/ALIAS.OUT";
  // A worker has no caller: its lock waits are plain sleeps of the test
  // build's one-second unit, as the door's are before its session starts.
  f.store.wait = [](int ms) { platform::sleepMs(std::int64_t{ms} * kit::secondMs() / 1000); };
  f.store.times = platform::lockTimesOfSecond(kit::secondMs());
  return f;
}

void say(const std::string& text) {
  std::string line = text + "\n";
  if (::write(1, line.data(), line.size()) < 0) ::_exit(3);
}

// How a change ended, as the loops below tell them apart.
enum class Result { Done, Used, Busy, WriteFailed, Failed };

// A claim as the screens make it (no limit on incoming aliases), or the
// removal of one of the owner's own.
Result change(const AliasFile& file, const std::string& owner, bool add, const std::string& alias) {
  const Caller caller{owner, -1};
  ChangeResult r = !add                        ? removeOwn(file.store, caller, file.kind, alias)
                   : file.kind == AliasKind::In ? addIncoming(file.store, caller, alias)
                                                : replaceOutgoing(file.store, caller, alias);
  switch (r.outcome) {
    case Outcome::Done:
      return Result::Done;
    case Outcome::Refused:
      return Result::Used;
    case Outcome::Busy:
      return Result::Busy;
    case Outcome::WriteFailed:
      return Result::WriteFailed;
    case Outcome::ReadFailed:
      break;
  }
  return Result::Failed;
}

int toggle(const AliasFile& file, const std::string& owner, const std::string& alias, long count) {
  say("starting");
  for (long i = 0; count == 0 || i < count; ++i) {
    for (bool add : {true, false}) {
      Result r = change(file, owner, add, alias);
      // A worker killed before us may have left the line in: it is ours.
      if (add && r == Result::Used && i == 0) continue;
      if (r != Result::Done) {
        ::fprintf(stderr, "%s of %s gave %d\n", add ? "add" : "remove", alias.c_str(), static_cast<int>(r));
        return 1;
      }
    }
  }
  return 0;
}

// `stop` empty: COUNT changes; else changes until that file exists, and a
// change that gave up (lost its lock three times over) or found the file
// busy is not fatal.
int churn(const AliasFile& file, const std::string& owner, long count, unsigned seed,
          const std::string& stop = "") {
  say("starting");
  std::mt19937 rng(seed);
  std::set<std::string> held;
  struct stat st;
  for (long i = 0; stop.empty() ? i < count : ::stat(stop.c_str(), &st) != 0; ++i) {
    std::string name = owner + "-" + std::to_string(rng() % 8);
    bool add = !held.count(name);
    Result r = change(file, owner, add, name);
    if (r == Result::WriteFailed && !stop.empty()) {
      say("gave up " + name);
      continue;
    }
    // A live node keeps the file: nothing was changed, try again.
    if (r == Result::Busy && !stop.empty()) {
      say("busy " + name);
      continue;
    }
    if (r != Result::Done) {
      ::fprintf(stderr, "%s of %s gave %d\n", add ? "add" : "remove", name.c_str(), static_cast<int>(r));
      return 1;
    }
    if (add) held.insert(name); else held.erase(name);
    say((add ? "added " : "removed ") + name);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::installCleanup();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "toggle" && argc == 6) return toggle(fileFor(argv[2]), argv[3], argv[4], ::atol(argv[5]));
  if (mode == "churn" && argc == 6)
    return churn(fileFor(argv[2]), argv[3], ::atol(argv[4]), static_cast<unsigned>(::atol(argv[5])));
  if (mode == "churnuntil" && argc == 6)
    return churn(fileFor(argv[2]), argv[3], 0, static_cast<unsigned>(::atol(argv[4])), argv[5]);
  if (mode == "add" && argc == 5) {
    Result r = change(fileFor(argv[2]), argv[3], true, argv[4]);
    say(r == Result::Done ? "done" : r == Result::Used ? "used" : "failed");
    return r == Result::Done ? 0 : r == Result::Used ? 2 : r == Result::Busy ? 5 : 1;
  }
  if (mode == "claims" && argc >= 5) {
    say("starting");
    char go;
    if (::read(0, &go, 1) != 1) return 1;  // every worker starts at once
    for (int i = 4; i < argc; ++i) {
      Result r = change(fileFor(argv[2]), argv[3], true, argv[i]);
      if (r == Result::WriteFailed) {
        // Lost the lock three times over: the door would give up here too.
        say("gave up " + std::string(argv[i]));
        return 3;
      }
      if (r != Result::Done && r != Result::Used) return 1;
      say((r == Result::Done ? "done " : "used ") + std::string(argv[i]));
    }
    return 0;
  }
  if (mode == "remove" && argc == 5) {
    Result r = change(fileFor(argv[2]), argv[3], false, argv[4]);
    say(r == Result::Done ? "done" : "failed");
    return r == Result::Done ? 0 : 1;
  }
  ::fprintf(stderr, "usage: alias_worker toggle|churn|add|remove ...\n");
  return 64;
}
