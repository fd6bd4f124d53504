#pragma once
// The alias files shared with the mail gateway and the other nodes. ALIAS.IN
// holds "alias,user" lines, ALIAS.OUT "user,alias" lines; the user field is a
// caller's default address name. Every read or change of a file happens under
// its lock, and every change replaces the whole file in one rename, so the
// gateway sees the old file or the new one, never a part of either.

#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_replace.h"
#include "platform/file_status.h"

namespace velmo {

/// Which of the two alias files, and so which field comes first on a line.
enum class AliasKind { In, Out };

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

/// Reads, under the file's lock (without it when a live node keeps it busy:
/// the file is only ever replaced whole), the alias fields of `owner`'s lines in file
/// order, at most `limit` of them (the file may hold more). NotFound or Error when it cannot be read.
platform::Status readOwnedAliases(const AliasFile& file, const std::string& owner, int limit,
                                  std::vector<std::string>& aliases);

/// Outcome of a name test or of a change of an alias file.
enum class AliasResult {
  Done,         ///< the name is free / the change is on disk
  Used,         ///< the name is taken; nothing was changed
  Full,         ///< the owner already holds `ownedLimit` lines; nothing was changed
  OpenFailed,   ///< the alias file could not be opened or read
  WriteFailed,  ///< the work file could not be made or put in place
  Busy,         ///< a live node kept the file's lock through all the waits; nothing was changed
};

/// Whether `name` is taken in the file (under its lock): it equals, without
/// regard to case, the alias field or the user field of a line that is not
/// `owner`'s, or (when `ownAliases`) the alias field of one of `owner`'s own
/// lines. Without `ownAliases` the test is the one for the other alias file:
/// a caller's incoming alias may be their outgoing one and back, but no
/// address has two owners. Done when it is free.
AliasResult findNameUse(const AliasFile& file, const std::string& name, const std::string& owner,
                        bool ownAliases);

/// One change of an alias file by its caller.
struct AliasChange {
  AliasFile file;
  std::string owner;         ///< the caller's default address name
  bool remove = false;       ///< drop the caller's lines whose alias is `oldAlias`
  std::string oldAlias;      ///< compared exactly in ALIAS.OUT, ignoring case in ALIAS.IN
  /// The sysop's removal: drop every line whose alias is `oldAlias` (ignoring
  /// case, in both files), whoever holds it; `owner` is not looked at. In
  /// ALIAS.IN a line without a comma counts as an alias of its own. A file
  /// that holds no such line is left as it is.
  bool anyOwner = false;
  bool add = false;          ///< claim `newAlias`: refused as Used when it is taken
  std::string newAlias;
  /// With `add`: every line of `owner` goes in the same rewrite, whatever the
  /// caller saw before, so the file holds exactly one line of theirs after
  /// it (the outgoing alias). Without any line of theirs it is a plain add.
  bool replaceOwned = false;
  /// With `add`: refused as Full when the file, read under the lock, already
  /// holds this many lines of `owner` or more. Negative: no limit.
  int ownedLimit = -1;
};

/// The owner's aliases in the file as a change leaves it, in file order,
/// taken from the change's own reading and writing: what readOwnedAliases
/// would read from the new file, without reading it again.
struct OwnedAliases {
  int limit = 0;                     ///< at most this many are kept (the file may hold more)
  std::vector<std::string> aliases;  ///< valid only when the change is Done
};

/// Makes the change in one hold of the file's lock: sweeps the other nodes'
/// work files (sweepOtherWorkFiles), reads the file fresh, decides from what
/// it holds (a taken name, a full quota), writes the new content to this
/// process's own work file and renames it over the file. Right before the
/// rename, after the work file is flushed and closed, it checks that the lock
/// is still its own and the file it read still the file of that name; when
/// not, the work file is removed and the change is made again on the fresh
/// file. A removal also merges identical neighbouring lines; an addition
/// alone copies the file's bytes unchanged and puts the new line on a line of
/// its own after the last readable line, before any Ctrl-Z and the bytes
/// after it. On any failure the file is left as it was and the work file is
/// removed. A line too long (platform::kMaxLineBytes) belongs to nobody,
/// matches no name and is passed through byte for byte, never held whole; a
/// bare CR is a byte of its line. The file is opened only as a regular file,
/// never through a symbolic link (the directory is shared: docs/security.md).
/// `removedLines`, when given, gets the number of lines the change dropped
/// (merged repeats not counted); `owned`, when given, the owner's aliases the
/// file holds after the change (a Done change by its owner, not the sysop's).
AliasResult changeAliasFile(const AliasChange& change, int* removedLines = nullptr,
                            OwnedAliases* owned = nullptr);

/// Copies the DOS text file open on `fd` to `out` with `line` added on a line
/// of its own after the last line of text, before any Ctrl-Z (which is kept,
/// with whatever follows it); a missing final line break is supplied.
bool copyWithNewLine(int fd, const std::string& line, platform::AtomicFile& out);

/// How many times a change is started over when another node took the lock
/// over meanwhile, replaced the file or the commit failed, before WriteFailed.
constexpr int kChangeTries = 3;

}  // namespace velmo
