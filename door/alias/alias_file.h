#pragma once
// The alias files shared with the mail gateway and the other nodes. ALIAS.IN
// holds "alias,user" lines, ALIAS.OUT "user,alias" lines; the user field is a
// caller's default address name. Every read or change of a file happens under
// its lock, and every change replaces the whole file in one rename, so the
// gateway sees the old file or the new one, never a part of either.

#include <string>
#include <string_view>
#include <vector>

#include "door/alias/alias_kind.h"
#include "door/alias/rulebook.h"
#include "platform/atomic_replace.h"
#include "platform/file_status.h"
#include "platform/unique_fd.h"

struct stat;

namespace velmo {


/// One alias file: where it is and how its lines are laid out.
struct AliasFile {
  std::string path;
  AliasKind kind = AliasKind::In;
};

/// This process's work file for a change of `aliasPath`: beside it, named
/// "<alias file>.TMP.<host>.<pid>" (ALIAS.IN.TMP.node2.4711), so that no two
/// writers ever share one, on one host or on several.
std::string aliasWorkPath(const std::string& aliasPath);

/// The one work file ALIAS.TMP that older versions shared, in the alias
/// file's directory (guarded by ALIAS.TMX). The door neither makes nor
/// removes it any longer; the sysop's check lists it when it is there.
std::string sharedWorkPath(const std::string& aliasPath);

/// Every node's work files for changes of `aliasPath` that are there now, in
/// name order (a door busy with a change, or left behind by one that ended in
/// the middle).
std::vector<std::string> aliasWorkFiles(const std::string& aliasPath);

/// Removes every node's work file for `aliasPath` but this process's own,
/// while this process holds the alias file's lock (else nothing). A work file
/// is worth keeping only while its writer holds the lock: one found by the
/// holder was left by a writer that ended mid-change, or by one that was
/// taken over and must not commit. Such a writer's late rename then fails
/// and it starts over on the fresh file. Returns how many were removed.
int sweepOtherWorkFiles(const std::string& aliasPath);

/// Splits a line at its first comma into the alias and user fields (blanks
/// around each field dropped). False, with both fields empty, without a comma.
bool splitAliasLine(std::string_view line, AliasKind kind, std::string_view& alias,
                    std::string_view& user);

/// The line's alias field as the door sees it: the field a comma leaves; an
/// ALIAS.IN line without a comma taken whole (the gateway may read it as an
/// alias, so nobody may take that name); empty for an ALIAS.OUT line without
/// one.
std::string_view aliasField(std::string_view line, AliasKind kind);

/// True when the line's user field equals `owner` without regard to case.
/// An empty `owner` owns nothing; a line without a comma belongs to nobody.
bool lineBelongsTo(std::string_view line, AliasKind kind, std::string_view owner);

/// The caller's aliases that a reading meets, in file order: at most
/// `limit` of them are kept (the file may hold more).
struct OwnedAliases {
  int limit = 0;
  std::vector<std::string> aliases;
};

/// Reads the open alias file from where it stands and records in `use` what
/// it says about `name` and `caller` (rulebook.h). A line that holds neither
/// is skipped whole; only the lines around a hit are split. With `owned`,
/// the caller's lines are counted and their aliases kept. False on a read
/// error.
bool scanAliasFile(int fd, AliasKind kind, const NameQuery& query, NameUse& use, OwnedAliases* owned);

/// What a rewrite of an alias file takes out.
enum class Drop {
  CallerAlias,    ///< the caller's lines whose alias is `alias`: ignoring case in ALIAS.IN, exactly in ALIAS.OUT
  CallerLines,    ///< every line of the caller's
  AliasAnywhere,  ///< every line whose alias is `alias` (ignoring case), whoever holds it
};

/// One rewrite: the lines written again with CR LF, those `drop` names left
/// out, a line equal to the one read just before it merged into it, and
/// `newLine` (when not empty) after the last readable line.
struct Rewrite {
  AliasKind kind = AliasKind::In;
  Drop drop = Drop::CallerAlias;
  NameQuery query;      ///< the caller, and a name whose use the reading records (may be empty)
  std::string alias;    ///< with CallerAlias and AliasAnywhere
  std::string newLine;  ///< the line added, in the file's layout; empty: none
};

/// A line a change put into a file or took out, by its two fields as read
/// (blanks around them dropped, letter case as written).
struct ChangedLine {
  AliasKind kind = AliasKind::In;
  std::string alias, user;
};

/// The lines one change put in and took out, for whoever keeps something
/// made from the files (the mail tables) in step with only what changed.
struct LineChanges {
  std::vector<ChangedLine> lines;
  /// More lines changed than `lines` holds (kMaxChangedLines): a keeper
  /// must then read everything again.
  bool many = false;
  /// Lists `line`, or sets `many` when kMaxChangedLines are listed already.
  void add(ChangedLine line);
  /// Adds every line of `other` as add() does, then takes on its `many`.
  void append(const LineChanges& other);
};

/// The most changed lines a LineChanges lists one by one.
constexpr std::size_t kMaxChangedLines = 64;

/// What a rewrite's own reading found.
struct RewriteTally {
  int removed = 0;       ///< lines dropped (merged repeats not counted)
  NameUse use;           ///< the query's name and caller, over the lines read
  OwnedAliases kept;     ///< the caller's lines written, the new one included
  LineChanges dropped;   ///< the lines dropped
};

/// Writes the rewrite of the open file (read from its start) to `out`. A
/// line too long belongs to nobody, matches no name and is passed through
/// byte for byte, never held whole; a Ctrl-Z and everything after it are
/// kept as they were. False on a read or write error.
bool rewriteAliasFile(int fd, const Rewrite& rewrite, platform::AtomicFile& out, RewriteTally& tally);

/// Copies the DOS text file open on `fd` to `out` with `line` added on a line
/// of its own after the last line of text, before any Ctrl-Z (which is kept,
/// with whatever follows it); a missing final line break is supplied.
bool copyWithNewLine(int fd, const std::string& line, platform::AtomicFile& out);

/// The line `caller` holds `alias` by, in the file's layout.
std::string aliasLine(AliasKind kind, std::string_view caller, std::string_view alias);

/// How the alias files are opened: the directory is shared with the gateway
/// and the other nodes (docs/security.md), so a symbolic link put in a file's
/// place is refused rather than followed, as a FIFO, device or directory is.
platform::Status openAliasFile(const std::string& path, platform::UniqueFd& fd, struct stat* st);

}  // namespace velmo
