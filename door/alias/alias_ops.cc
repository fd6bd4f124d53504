#include "door/alias/alias_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "door/alias/trash_can.h"
#include "platform/cleanup.h"
#include "platform/dos_text.h"
#include "platform/file_identity.h"
#include "platform/unique_fd.h"

namespace velmo {

namespace {

using platform::LockResult;

// The slots the door keeps of a caller's aliases in each file.
constexpr int kInSlots = 10;
constexpr int kOutSlots = 1;

int slotsOf(AliasKind kind) { return kind == AliasKind::In ? kInSlots : kOutSlots; }

platform::LockWait waitOf(const AliasStore& store) {
  if (store.wait) return store.wait;
  return [](int ms) { platform::sleepMs(ms); };
}

// Both alias files' locks, ALIAS.IN first, held for the life of the object.
// Every change takes them in this order, so two nodes that each want both
// never wait on each other. All the waits of one hold share one budget (the
// store's maxWaitMs), TRASH.CAN's included: the caller gets one answer
// within it.
class Hold {
 public:
  explicit Hold(const AliasStore& store) : store_(store) {
    const platform::LockWait wait = waitOf(store);
    counted_ = [this, wait](int ms) {
      waitedMs_ += ms;
      wait(ms);
    };
    in_ = platform::lockFile(store.aliasIn, counted_, remaining());
    if (in_ == LockResult::Busy) return;
    out_ = platform::lockFile(store.aliasOut, counted_, remaining());
  }
  ~Hold() {
    if (out_ != LockResult::Busy) platform::unlockFile(store_.aliasOut);
    if (in_ != LockResult::Busy) platform::unlockFile(store_.aliasIn);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  /// A live node kept one of the locks through all the waits.
  bool busy() const { return in_ == LockResult::Busy || out_ == LockResult::Busy; }

  /// True while the lock of `path` is still this node's, where it could be
  /// had at all: without one (something that is no lock file stands under
  /// its name, which the sysop's check reports) the change is made without it
  /// rather than refused for ever.
  bool stillOurs(const std::string& path) const {
    const LockResult got = path == store_.aliasIn ? in_ : out_;
    return got != LockResult::Held || platform::lockStillHeld(path);
  }

  /// TRASH.CAN's word on the name, read within the hold (without its own
  /// lock: see nameRetiredIn); `note` gets what was wrong with the file, if
  /// anything.
  bool isRetired(const std::string& name, std::string& note) const {
    return !store_.trashCan.empty() && nameRetiredIn(store_.trashCan, name, &note);
  }

 private:
  platform::LockTimes remaining() const {
    platform::LockTimes t = store_.times;
    t.maxWaitMs = std::max(0, store_.times.maxWaitMs - waitedMs_);
    return t;
  }

  const AliasStore& store_;
  platform::LockWait counted_;
  int waitedMs_ = 0;
  LockResult in_ = LockResult::Busy;
  LockResult out_ = LockResult::Busy;
};

// The work file is deleted when the program ends in the middle of a change (a
// signal, the kit's exit), while it is still the one this change made.
class WorkFileAtExit {
 public:
  explicit WorkFileAtExit(const std::string& path)
      : handle_(platform::removeAtExit(path, platform::identityOf(path.c_str()))) {}
  ~WorkFileAtExit() { platform::forgetRemoval(handle_); }
  WorkFileAtExit(const WorkFileAtExit&) = delete;
  WorkFileAtExit& operator=(const WorkFileAtExit&) = delete;

 private:
  int handle_;
};

// One alias file as this hold read it: open, with the identity it had.
struct OpenFile {
  std::string path;
  AliasKind kind = AliasKind::In;
  platform::UniqueFd fd;
  struct stat st {};

  bool open() {
    // Before the read: a displaced writer's rename either lands before it
    // (and is read) or finds its work file gone.
    sweepOtherWorkFiles(path);
    return openAliasFile(path, fd, &st) == platform::Status::Ok;
  }
  bool rewind() const { return ::lseek(fd.get(), 0, SEEK_SET) == 0; }
};

OpenFile fileOf(const AliasStore& store, AliasKind kind) {
  OpenFile f;
  f.path = kind == AliasKind::In ? store.aliasIn : store.aliasOut;
  f.kind = kind;
  return f;
}

// True while `path` names the file described by `st` (the one we read).
bool sameFileAt(const std::string& path, const struct stat& st) {
  struct stat now;
  return ::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// What a try of writing a new file gives.
enum class Commit { Done, Retry, Failed };

// A work file of this process's for one alias file of the hold, renamed over
// it only while the lock and the file read are still its own.
class NewFile {
 public:
  NewFile(const Hold& hold, const OpenFile& file)
      : hold_(hold), file_(file), work_(aliasWorkPath(file.path)) {}

  /// False when the work file cannot be made.
  bool begin() {
    if (!out_.begin(file_.path, work_)) return false;
    atExit_.emplace(work_);
    return true;
  }
  platform::AtomicFile& out() { return out_; }
  void abort() { out_.abort(); }

  /// Asked after the flush and the close, the slow steps: a node stalled in
  /// them past another node's waits finds its lock taken over (or the file
  /// replaced) here, and its content, based on an old read, must not replace
  /// the newer file. A node stalled after this check finds its work file
  /// swept by the node that took over, and its rename fails.
  Commit commit() {
    auto stillOurs = [this] { return hold_.stillOurs(file_.path) && sameFileAt(file_.path, file_.st); };
    return out_.commit(nullptr, stillOurs) ? Commit::Done : Commit::Retry;
  }

 private:
  const Hold& hold_;
  const OpenFile& file_;
  std::string work_;
  platform::AtomicFile out_;
  std::optional<WorkFileAtExit> atExit_;
};

ChangeResult ended(Outcome outcome) {
  ChangeResult r;
  r.outcome = outcome;
  return r;
}

ChangeResult refused(Refusal why) {
  ChangeResult r;
  r.outcome = Outcome::Refused;
  r.refusal = why;
  return r;
}

// The new file is the old one with `line` added, its bytes unchanged.
Commit addLine(const Hold& hold, const OpenFile& file, const std::string& line) {
  if (!file.rewind()) return Commit::Failed;
  NewFile next(hold, file);
  if (!next.begin()) return Commit::Failed;
  if (!copyWithNewLine(file.fd.get(), line, next.out())) {
    next.abort();
    return Commit::Failed;
  }
  return next.commit();
}

// Every rule a claim meets on the files as its hold read them: the
// rulebook's, then whatever takes a name outside the files (asked last, as
// it may read other files).
Refusal claimRefusal(const AliasStore& store, const Claim& claim, const NameUse& target, const NameUse& other,
                     bool retired, std::string& note) {
  if (Refusal why = judgeClaim(claim, target, other, retired); why != Refusal::None) return why;
  if (store.takenElsewhere && store.takenElsewhere(std::string(claim.name), note)) return Refusal::Used;
  return Refusal::None;
}

// One try of addIncoming under one hold.
std::pair<Commit, ChangeResult> tryAddIncoming(const AliasStore& store, const Caller& caller,
                                               const std::string& name) {
  Hold hold(store);
  if (hold.busy()) return {Commit::Done, ended(Outcome::Busy)};
  OpenFile in = fileOf(store, AliasKind::In), out = fileOf(store, AliasKind::Out);
  if (!in.open() || !out.open()) return {Commit::Done, ended(Outcome::ReadFailed)};
  // Every decision is made on the files as read here, under both locks,
  // never on what the caller was shown before: another node (or the same
  // caller on another node) may have changed them since.
  NameUse other, target;
  if (!scanAliasFile(out.fd.get(), AliasKind::Out, {name, caller.name, false}, other, nullptr))
    return {Commit::Done, ended(Outcome::ReadFailed)};
  OwnedAliases owned{kInSlots, {}};
  if (!scanAliasFile(in.fd.get(), AliasKind::In, {name, caller.name, true}, target, &owned))
    return {Commit::Done, ended(Outcome::ReadFailed)};
  const Claim claim{AliasKind::In, name, caller.name, store.sysop, caller.maxIn};
  std::string note;
  const bool retired = hold.isRetired(name, note);
  if (Refusal why = claimRefusal(store, claim, target, other, retired, note); why != Refusal::None) {
    ChangeResult r = refused(why);
    r.note = std::move(note);
    return {Commit::Done, std::move(r)};
  }
  const Commit c = addLine(hold, in, aliasLine(AliasKind::In, caller.name, name));
  if (c != Commit::Done) return {c, ended(Outcome::WriteFailed)};
  ChangeResult r = ended(Outcome::Done);
  r.note = std::move(note);
  r.callerAliases = std::move(owned.aliases);
  if (static_cast<int>(r.callerAliases.size()) < kInSlots) r.callerAliases.push_back(name);
  r.changes.add({AliasKind::In, name, caller.name});
  return {Commit::Done, std::move(r)};
}

// One try of replaceOutgoing under one hold.
std::pair<Commit, ChangeResult> tryReplaceOutgoing(const AliasStore& store, const Caller& caller,
                                                   const std::string& name) {
  Hold hold(store);
  if (hold.busy()) return {Commit::Done, ended(Outcome::Busy)};
  OpenFile in = fileOf(store, AliasKind::In), out = fileOf(store, AliasKind::Out);
  if (!in.open() || !out.open()) return {Commit::Done, ended(Outcome::ReadFailed)};
  NameUse other;
  if (!scanAliasFile(in.fd.get(), AliasKind::In, {name, caller.name, false}, other, nullptr))
    return {Commit::Done, ended(Outcome::ReadFailed)};
  const Claim claim{AliasKind::Out, name, caller.name, store.sysop, -1};
  std::string note;
  const bool retired = hold.isRetired(name, note);
  auto refusedWithNote = [&note](Refusal why) {
    ChangeResult r = refused(why);
    r.note = note;
    return r;
  };
  if (Refusal why = claimRefusal(store, claim, {}, other, retired, note); why != Refusal::None)
    return {Commit::Done, refusedWithNote(why)};
  // The new line and the removal of every old line of the caller's are one
  // replacement of the file, decided on the file as it is now, not on the
  // alias the caller was shown: the gateway never sees the caller with two
  // outgoing aliases. The name is tested on the rewrite's own reading.
  const std::string line = aliasLine(AliasKind::Out, caller.name, name);
  NewFile next(hold, out);
  if (!next.begin()) return {Commit::Failed, ended(Outcome::WriteFailed)};
  Rewrite rewrite{AliasKind::Out, Drop::CallerLines, {name, caller.name, true}, "", line};
  RewriteTally tally;
  tally.kept.limit = kOutSlots;
  if (!rewriteAliasFile(out.fd.get(), rewrite, next.out(), tally)) {
    next.abort();
    return {Commit::Done, ended(Outcome::ReadFailed)};
  }
  if (Refusal why = judgeClaim(claim, tally.use, other, retired); why != Refusal::None) {
    next.abort();
    return {Commit::Done, refusedWithNote(why)};
  }
  ChangeResult r = ended(Outcome::Done);
  r.note = note;
  r.callerAliases = {name};
  Commit c;
  if (tally.removed == 0) {
    // No line of the caller's to replace: a plain addition, whose bytes go
    // over unchanged (the rewrite would have merged repeated lines).
    next.abort();
    c = addLine(hold, out, line);
  } else {
    c = next.commit();
  }
  if (c != Commit::Done) return {c, ended(Outcome::WriteFailed)};
  r.changes = std::move(tally.dropped);
  r.changes.add({AliasKind::Out, name, caller.name});
  return {Commit::Done, std::move(r)};
}

// One try of removeOwn under one hold.
std::pair<Commit, ChangeResult> tryRemoveOwn(const AliasStore& store, const Caller& caller, AliasKind kind,
                                             const std::string& alias) {
  Hold hold(store);
  if (hold.busy()) return {Commit::Done, ended(Outcome::Busy)};
  OpenFile file = fileOf(store, kind);
  if (!file.open()) return {Commit::Done, ended(Outcome::ReadFailed)};
  NewFile next(hold, file);
  if (!next.begin()) return {Commit::Failed, ended(Outcome::WriteFailed)};
  Rewrite rewrite{kind, Drop::CallerAlias, {"", caller.name, false}, alias, ""};
  RewriteTally tally;
  tally.kept.limit = slotsOf(kind);
  if (!rewriteAliasFile(file.fd.get(), rewrite, next.out(), tally)) {
    next.abort();
    return {Commit::Failed, ended(Outcome::WriteFailed)};
  }
  ChangeResult r = ended(Outcome::Done);
  if (tally.removed == 0) {
    // Gone already (removed on another node): the file stays as it is, and
    // the caller's aliases are what it holds.
    next.abort();
    OwnedAliases owned{slotsOf(kind), {}};
    NameUse ignored;
    if (!file.rewind() || !scanAliasFile(file.fd.get(), kind, {"", caller.name, false}, ignored, &owned))
      return {Commit::Done, ended(Outcome::ReadFailed)};
    r.callerAliases = std::move(owned.aliases);
    return {Commit::Done, std::move(r)};
  }
  const Commit c = next.commit();
  if (c != Commit::Done) return {c, ended(Outcome::WriteFailed)};
  r.removed = tally.removed;
  r.callerAliases = std::move(tally.kept.aliases);
  r.changes = std::move(tally.dropped);
  return {Commit::Done, std::move(r)};
}

// Runs `once` up to kChangeTries times while another node took a lock over
// meanwhile, replaced the file or the commit failed.
template <typename Once>
ChangeResult withTries(Once once) {
  for (int attempt = 0; attempt < kChangeTries; ++attempt) {
    auto [commit, result] = once();
    if (commit == Commit::Done) return result;
    if (commit == Commit::Failed) return ended(Outcome::WriteFailed);
  }
  return ended(Outcome::WriteFailed);
}

// The sysop's removal from one file of the hold: how many lines went, and
// which (added to `changes` once committed).
std::pair<Commit, int> removeFromFile(const Hold& hold, OpenFile& file, const std::string& name,
                                      LineChanges& changes) {
  NewFile next(hold, file);
  if (!next.begin()) return {Commit::Failed, 0};
  Rewrite rewrite{file.kind, Drop::AliasAnywhere, {}, name, ""};
  RewriteTally tally;
  if (!rewriteAliasFile(file.fd.get(), rewrite, next.out(), tally)) {
    next.abort();
    return {Commit::Failed, 0};
  }
  if (tally.removed == 0) {
    // A file that does not hold the name is left as it is, byte for byte (a
    // rewrite would also write every line end as CR LF and merge repeats).
    next.abort();
    return {Commit::Done, 0};
  }
  const Commit c = next.commit();
  if (c == Commit::Done) changes.append(tally.dropped);
  return {c, tally.removed};
}

}  // namespace

// A refusal of the name rule says which part of it the name breaks.
ChangeResult withFault(ChangeResult r, const std::string& name) {
  if (r.outcome == Outcome::Refused && r.refusal == Refusal::NameRule) r.fault = aliasNameFault(name);
  return r;
}

ChangeResult addIncoming(const AliasStore& store, const Caller& caller, const std::string& name) {
  // What the name breaks on its own is known before any lock is taken.
  if (Refusal why = nameRefusal(name, false); why != Refusal::None) return withFault(refused(why), name);
  return withTries([&] { return tryAddIncoming(store, caller, name); });
}

ChangeResult replaceOutgoing(const AliasStore& store, const Caller& caller, const std::string& name) {
  if (Refusal why = nameRefusal(name, false); why != Refusal::None) return withFault(refused(why), name);
  return withTries([&] { return tryReplaceOutgoing(store, caller, name); });
}

ChangeResult removeOwn(const AliasStore& store, const Caller& caller, AliasKind kind, const std::string& alias) {
  return withTries([&] { return tryRemoveOwn(store, caller, kind, alias); });
}

RemovedEverywhere removeEverywhere(const AliasStore& store, const std::string& name) {
  RemovedEverywhere done;
  // A file already rewritten in an earlier try holds the name no longer, so
  // a later try removes nothing more from it.
  for (int attempt = 0; attempt < kChangeTries; ++attempt) {
    Hold hold(store);
    if (hold.busy()) {
      done.outcome = Outcome::Busy;
      return done;
    }
    OpenFile in = fileOf(store, AliasKind::In), out = fileOf(store, AliasKind::Out);
    if (!in.open() || !out.open()) {
      done.outcome = Outcome::ReadFailed;
      return done;
    }
    auto [inCommit, inRemoved] = removeFromFile(hold, in, name, done.changes);
    if (inCommit == Commit::Done) done.removedIn += inRemoved;
    if (inCommit == Commit::Failed) break;
    if (inCommit == Commit::Retry) continue;
    auto [outCommit, outRemoved] = removeFromFile(hold, out, name, done.changes);
    if (outCommit == Commit::Done) {
      done.removedOut += outRemoved;
      done.outcome = Outcome::Done;
      return done;
    }
    if (outCommit == Commit::Failed) break;
  }
  done.outcome = Outcome::WriteFailed;
  return done;
}

platform::Status readCallerAliases(const AliasStore& store, AliasKind kind, const std::string& caller,
                                   int limit, std::vector<std::string>& aliases) {
  aliases.clear();
  const std::string& path = kind == AliasKind::In ? store.aliasIn : store.aliasOut;
  // A file kept busy by a live node is read all the same: every change
  // replaces it whole by a rename, so a reading without the lock is still of
  // one whole version, and the caller sees what the file holds now.
  const LockResult lock = platform::lockFile(path, waitOf(store), store.times);
  platform::UniqueFd fd;
  platform::Status status = openAliasFile(path, fd, nullptr);
  OwnedAliases owned{limit, {}};
  NameUse ignored;
  // Reading goes on to the end after the limit, so a read error is still seen.
  if (status == platform::Status::Ok && !scanAliasFile(fd.get(), kind, {"", caller, false}, ignored, &owned))
    status = platform::Status::Error;
  if (lock != LockResult::Busy) platform::unlockFile(path);
  aliases = std::move(owned.aliases);
  return status;
}

ChangeEnd changeEndOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done: return ChangeEnd::Done;
    case Outcome::Refused: return ChangeEnd::Refused;
    case Outcome::Busy: return ChangeEnd::Busy;
    case Outcome::ReadFailed:
    case Outcome::WriteFailed: break;
  }
  return ChangeEnd::Failed;
}

}  // namespace velmo
