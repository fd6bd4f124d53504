#pragma once
// A throwaway board in a temporary directory: the door's directory with its
// configuration, the alias directory with ALIAS.IN and ALIAS.OUT, and per
// node a directory for the drop file. Flat, all three are one directory.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/process.h"
#include "tests/support/drop_files.h"

namespace support {

/// The domain the flat board's configuration names.
inline constexpr const char* kDomain = "example.org";

/// Flat: door, alias files and drop file in one directory. Split: door/,
/// uucp/ (with empty alias files) and node1/ ... nodeN/ under the board.
enum class Layout { Flat, Split };

/// How the caller is connected: at the console (ANSI), or over standard
/// input and output from a drop file with or without graphics.
enum class Line { Local, StdioAnsi, StdioPlain };

/// A fresh temporary directory under `parent` (removed with the object;
/// empty `parent`: where TMPDIR says).
std::unique_ptr<harness::TempDir> tempDirIn(const std::string& parent);

struct BoardOptions {
  Layout layout = Layout::Flat;
  int nodes = 1;
  /// Where the board's directory is made; empty: TMPDIR, else /tmp.
  std::string parent;
};

/// "/dev/shm" when it can be written to (a tmpfs), empty otherwise.
std::string tmpfsDir();

class Board {
 public:
  explicit Board(const BoardOptions& options = {});
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const std::string& root() const { return dir_->path(); }
  std::string doorDir() const;
  std::string aliasDir() const;
  /// The directory of `node` (from 1).
  std::string nodeDir(int node = 1) const;
  std::string aliasIn() const { return aliasDir() + "/ALIAS.IN"; }
  std::string aliasOut() const { return aliasDir() + "/ALIAS.OUT"; }
  int nodes() const { return nodes_; }

  /// root() + "/" + name, and its bytes written, read ("<missing>") or found.
  std::string path(const std::string& name) const { return dir_->file(name); }
  void write(const std::string& name, std::string_view bytes) const { dir_->write(name, bytes); }
  std::string read(const std::string& name) const { return dir_->read(name); }
  bool exists(const std::string& name) const { return dir_->exists(name); }

  /// Writes DOOR.CFG in the door's directory: the sysop's name, for a
  /// stdio line BBSDir (node 1) and Transport stdio with a DOOR.SYS for
  /// `caller` in node 1 (GR or NG), then `lines`. Remembers the line.
  void configure(Line line, const std::vector<std::string>& lines, const std::string& caller = "Pat Elmore");
  /// The alias lines of a flat board's configuration: Domain kDomain,
  /// UUPath (the alias directory) and MaxInAliases `maxIn`, then `extra`.
  std::vector<std::string> aliasConfig(int maxIn, const std::vector<std::string>& extra = {}) const;
  Line line() const { return line_; }
  /// The path of the configuration configure() writes.
  std::string configFile() const { return doorDir() + "/DOOR.CFG"; }

  /// The configuration of a door run for `node` of a split board, as a
  /// sysop writes it: BBSDir, SystemName, SysOpName, Domain yourbbs.com,
  /// MaxInAliases `maxIn`, UUPath.
  std::vector<std::string> nodeConfig(int node, int maxIn, const std::string& systemName = "The Test BBS") const;
  /// Writes `lines` with CR LF to `path`.
  static void writeLines(const std::string& path, const std::vector<std::string>& lines);
  /// Writes DOOR.SYS (or DOOR32.SYS) in the directory of `node`.
  void writeDoorSys(int node, const DoorSysCaller& caller) const;
  void writeDoor32Sys(int node, int commType, int handle) const;

  /// Lock and work files left behind in the door's, the alias and every
  /// node's directory (see support::leftovers); `alsoKept` are names the
  /// test itself put there.
  std::vector<std::string> leftovers(const std::vector<std::string>& alsoKept = {}) const;

 private:
  std::unique_ptr<harness::TempDir> dir_;
  Layout layout_;
  int nodes_;
  Line line_ = Line::Local;
};

/// Every name in `dir` that is not one of a board's own files (DOOR.CFG,
/// velmo.cfg, the drop files, ALIAS.IN, ALIAS.OUT, TRASH.CAN) nor in
/// `alsoKept`: the lock files (a name ending in X), the work file and any
/// temporary file a door left behind. Each as dir + "/" + name.
std::vector<std::string> leftovers(const std::string& dir, const std::vector<std::string>& alsoKept = {});

}  // namespace support
