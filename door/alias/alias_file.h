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

/// Which of the two alias files, and so which field comes first on a line.
enum class AliasKind { In, Out };

/// One alias file: where it is and how its lines are laid out.
struct AliasFile {
  std::string path;
  AliasKind kind = AliasKind::In;
};

/// The work file of every change: ALIAS.TMP in the alias file's directory.
std::string aliasWorkPath(const std::string& aliasPath);

/// Splits a line at its first comma into the alias and user fields (blanks
/// around each field dropped). False, with both fields empty, without a comma.
bool splitAliasLine(std::string_view line, AliasKind kind, std::string_view& alias,
                    std::string_view& user);

/// True when the line's user field equals `owner` without regard to case.
/// An empty `owner` owns nothing; a line without a comma belongs to nobody.
bool lineBelongsTo(std::string_view line, AliasKind kind, std::string_view owner);

/// Reads, under the file's lock, the alias fields of `owner`'s lines in file
/// order, at most `limit` of them. NotFound or Error when it cannot be read.
platform::Status readOwnedAliases(const AliasFile& file, const std::string& owner, int limit,
                                  std::vector<std::string>& aliases);

/// Outcome of a name test or of a change of an alias file.
enum class AliasResult {
  Done,         ///< the name is free / the change is on disk
  Used,         ///< the name is taken; nothing was changed
  OpenFailed,   ///< the alias file could not be opened or read
  WriteFailed,  ///< the work file could not be made or put in place
  Busy,         ///< a live node kept the file's lock through all the waits; nothing was changed
};

/// Whether `name` is taken in the file (under its lock): it equals, without
/// regard to case, a line's alias field (when `aliasFields`) or the user field
/// of a line that is not `owner`'s. Done when it is free.
AliasResult findNameUse(const AliasFile& file, const std::string& name, const std::string& owner,
                        bool aliasFields);

/// One change of an alias file by its caller.
struct AliasChange {
  AliasFile file;
  std::string owner;         ///< the caller's default address name
  bool remove = false;       ///< drop the caller's lines whose alias is `oldAlias`
  std::string oldAlias;      ///< compared exactly in ALIAS.OUT, ignoring case in ALIAS.IN
  /// The sysop's removal: drop every line whose alias is `oldAlias` (ignoring
  /// case, in both files), whoever holds it; `owner` is not looked at. In
  /// ALIAS.IN a line without a comma counts as an alias of its own.
  bool anyOwner = false;
  bool add = false;          ///< claim `newAlias`: refused as Used when it is taken
  std::string newAlias;
};

/// Makes the change in one hold of the file's lock (and of the work file's,
/// taken second): reads the file fresh, refuses a taken name, writes the new
/// content to the work file and renames it over the file. A removal also
/// merges identical neighbouring lines; an addition alone copies the file's
/// bytes unchanged and puts the new line on a line of its own after the last
/// readable line, before any Ctrl-Z and the bytes after it. On any failure the
/// file is left as it was and the work file is removed. `removedLines`, when
/// given, gets the number of lines the change dropped (merged repeats not
/// counted).
AliasResult changeAliasFile(const AliasChange& change, int* removedLines = nullptr);

/// Copies the DOS text file open on `fd` to `out` with `line` added on a line
/// of its own after the last line of text, before any Ctrl-Z (which is kept,
/// with whatever follows it); a missing final line break is supplied.
bool copyWithNewLine(int fd, const std::string& line, platform::AtomicFile& out);

/// How many times a change is started over when another node took a lock
/// over meanwhile or the rename failed, before WriteFailed.
constexpr int kChangeTries = 3;
