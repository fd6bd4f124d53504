#pragma once
// The changes anybody makes to the alias files, one function each: a caller
// adds an incoming alias, replaces the outgoing one or removes one of their
// own; the sysop removes a name wherever it stands.
//
// Each takes both files' locks in one fixed order (ALIAS.IN, then
// ALIAS.OUT, then TRASH.CAN for the length of its reading), reads what it
// must decide on, decides with the rulebook and rewrites under that one hold,
// so no other node can slip a change between the judgement and the rename.
// The fixed order keeps two nodes that each want both from waiting on each
// other.

#include <functional>
#include <string>
#include <vector>

#include "door/alias/alias_file.h"
#include "door/alias/rulebook.h"
#include "door/core/change_log.h"
#include "platform/lock_file.h"

namespace velmo {

/// The board's alias store: where its files are and how a node waits for a
/// lock (the door's session keeps its caller served; a tool sleeps).
struct AliasStore {
  std::string aliasIn;    ///< path of ALIAS.IN
  std::string aliasOut;   ///< path of ALIAS.OUT
  std::string trashCan;   ///< path of TRASH.CAN (a missing file retires nothing)
  std::string sysop;      ///< the sysop's default address name, nobody else's to take
  platform::LockWait wait;  ///< empty: a plain sleep
  /// How long a change waits for its locks, all of them together: one caller
  /// action gets one answer within `times.maxWaitMs`, busy or not.
  platform::LockTimes times;
  /// Whether a name is taken for a reason outside the alias files (a user of
  /// the board's own mail server, which routes by users' names before any
  /// alias): asked under the hold, after every other rule, for every claim.
  /// True refuses the claim as Used; `note` then says why, for the log.
  /// Empty: nothing outside the files takes a name.
  std::function<bool(const std::string& name, std::string& note)> takenElsewhere;
};

/// How a change ended.
enum class Outcome {
  Done,         ///< the change is on disk
  Refused,      ///< the rulebook refused it (`refusal` says why); nothing changed
  Busy,         ///< a live node kept a lock through all the waits; nothing changed
  ReadFailed,   ///< an alias file could not be opened or read; nothing changed
  WriteFailed,  ///< the new file could not be made or put in place; nothing changed
};

/// What a change did and what it left.
struct ChangeResult {
  Outcome outcome = Outcome::ReadFailed;
  Refusal refusal = Refusal::None;  ///< with Refused
  NameFault fault = NameFault::None;  ///< with Refused for the name rule: which part
  int removed = 0;                  ///< lines dropped (merged repeats not counted)
  /// Worth the log's while: what stood at TRASH.CAN's name when it was no
  /// file (it then retires nothing). Empty otherwise.
  std::string note;
  /// The caller's aliases in the changed file afterwards, in file order, at
  /// most kAliasSlots of them (ALIAS.IN) or one (ALIAS.OUT), taken from the
  /// change's own reading: what a fresh reading would give. With Done.
  std::vector<std::string> callerAliases;
  /// The lines the change put in and took out. With Done.
  LineChanges changes;
};

/// Who asks: the caller's default address name and the most incoming
/// aliases they may hold.
struct Caller {
  std::string name;
  int maxIn = 0;
};

/// Adds the line "name,caller" to ALIAS.IN, unless the rulebook refuses it.
ChangeResult addIncoming(const AliasStore& store, const Caller& caller, const std::string& name);

/// Puts "caller,name" in place of every line of the caller's in ALIAS.OUT
/// (adds it when there is none), unless the rulebook refuses it.
ChangeResult replaceOutgoing(const AliasStore& store, const Caller& caller, const std::string& name);

/// Removes the caller's own lines whose alias is `alias` from the file
/// (ignoring case in ALIAS.IN, exactly in ALIAS.OUT), merging identical
/// neighbouring lines; a file without such a line is left as it is.
ChangeResult removeOwn(const AliasStore& store, const Caller& caller, AliasKind kind, const std::string& alias);

/// The sysop's removal: every line of either file whose alias is `name`
/// (ignoring case), whoever holds it; an ALIAS.IN line without a comma is an
/// alias of its own. A file that holds no such line is left as it is, byte for
/// byte. The lines removed are counted per file.
struct RemovedEverywhere {
  Outcome outcome = Outcome::ReadFailed;
  int removedIn = 0, removedOut = 0;
  LineChanges changes;  ///< the lines removed, of both files
};
RemovedEverywhere removeEverywhere(const AliasStore& store, const std::string& name);

/// The caller's aliases in one file, in file order, at most `limit` of them,
/// read under the file's lock (without it when a live node keeps it busy: the
/// file is only ever replaced whole, so the reading is of one whole version).
/// NotFound or Error when it cannot be read.
platform::Status readCallerAliases(const AliasStore& store, AliasKind kind, const std::string& caller,
                                   int limit, std::vector<std::string>& aliases);

/// The change log's word for how a change ended (door/core/change_log.h).
ChangeEnd changeEndOf(Outcome outcome);

/// How many times a change is started over when another node took a lock
/// over meanwhile, replaced the file or the commit failed, before WriteFailed.
constexpr int kChangeTries = 3;

}  // namespace velmo
