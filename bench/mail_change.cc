// One change of the alias files in a process of its own, as the door makes
// it, with or without the mail tables kept after it: the caller's change
// (door/alias/alias_ops.h) and, with `tables`, the update the door runs
// before it tells the caller "done" (updateMailMaps). The board's directory
// DIR holds ALIAS.IN, ALIAS.OUT, the tables in maps/ and the compiler's
// configuration in etc/.
//
//   bench_mail_change rebuild DIR TYPE                      the tables rebuilt whole (rebuildMailMaps)
//   bench_mail_change add DIR TYPE KEEP CALLER NAME         NAME added to ALIAS.IN (addIncoming)
//   bench_mail_change remove DIR TYPE KEEP CALLER ALIAS     the caller's ALIAS removed (removeOwn)
//   bench_mail_change replace DIR TYPE KEEP CALLER NAME     the caller's outgoing alias made NAME
//                                                           (replaceOutgoing)
//
// TYPE is hash or lmdb; KEEP is `tables` (the change, then updateMailMaps)
// or `alone` (the change only, as a door without tables makes it).
//
// Exit status: 0 done, 1 the change failed, 2 the change was refused, 3 the
// change was made but the tables were not brought in step, 64 usage.
#include <stdio.h>

#include <string>

#include "door/alias/alias_ops.h"
#include "door/alias/trash_can.h"
#include "door/mail/mail_maps.h"

using namespace velmo;

namespace {

constexpr const char* kPostmap = "/usr/sbin/postmap";

// The settings as the door fills them from its configuration, the compiler
// given the board's own configuration directory (this machine may have no
// mail system configured).
MailMapSettings settingsOf(const std::string& dir, const std::string& type) {
  MailMapSettings settings;
  setMailMapAliasPaths(settings, dir + "/");
  settings.domain = "bbs.example";
  settings.mapsDir = dir + "/maps/";
  settings.postmapCommand = std::string(kPostmap) + " -c " + dir + "/etc";
  settings.tableType = type == "lmdb" ? PostfixTableType::Lmdb : PostfixTableType::Hash;
  return settings;
}

// The store as the door's screens make it: TRASH.CAN in the working
// directory (none there: it retires nothing).
AliasStore storeOf(const MailMapSettings& settings) {
  AliasStore store;
  store.aliasIn = settings.aliasIn;
  store.aliasOut = settings.aliasOut;
  store.trashCan = kTrashCanName;
  return store;
}

int rebuild(const MailMapSettings& settings) {
  MailMapReport report;
  std::string err;
  if (!rebuildMailMaps(settings, &report, &err)) {
    ::fprintf(stderr, "rebuild failed: %s\n", err.c_str());
    return 1;
  }
  return report.findings.empty() ? 0 : 3;
}

// What the door's screens do after a change that was made: keep the tables
// (when kept), then answer.
int finish(const MailMapSettings& settings, bool keep, const ChangeResult& r) {
  if (r.outcome == Outcome::Refused) return 2;
  if (r.outcome != Outcome::Done) return 1;
  if (!keep) return 0;
  MailMapReport report;
  std::string err;
  if (!updateMailMaps(settings, r.changes, &report, &err)) {
    ::fprintf(stderr, "update failed: %s\n", err.c_str());
    return 3;
  }
  // A change followed key by key moves at least one key; a rebuild here
  // would be a different job from the one measured.
  return report.rebuilt || report.keysChanged == 0 ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string op = argc > 1 ? argv[1] : "";
  if (op == "rebuild" && argc == 4) return rebuild(settingsOf(argv[2], argv[3]));
  if (argc != 7) {
    ::fprintf(stderr, "usage: bench_mail_change rebuild|add|remove|replace DIR TYPE ...\n");
    return 64;
  }
  const MailMapSettings settings = settingsOf(argv[2], argv[3]);
  const std::string keepWord = argv[4];
  if (keepWord != "tables" && keepWord != "alone") return 64;
  const bool keep = keepWord == "tables";
  const AliasStore store = storeOf(settings);
  // As on a board whose MaxInAliases is 10.
  const Caller caller{argv[5], 10};
  const std::string name = argv[6];
  if (op == "add") return finish(settings, keep, addIncoming(store, caller, name));
  if (op == "remove") return finish(settings, keep, removeOwn(store, caller, AliasKind::In, name));
  if (op == "replace") return finish(settings, keep, replaceOutgoing(store, caller, name));
  return 64;
}
