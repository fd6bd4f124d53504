#pragma once
// The board of the load and fault tests: one alias directory shared by every
// node, and per node a working directory with its drop file and
// configuration. Callers are scripted: they press keys, wait for the door's
// prompts on the stdio transport and keep a journal of what they were told.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/harness/process.h"
#include "tests/support/board.h"

namespace stress {

/// Where the board lives: tmpfs (fast, fsync costs nothing) or the disk.
enum class Medium { Tmpfs, Disk };

/// One machine's view of a board on a file system shared by several
/// machines: where that machine has the shared directory mounted, and the
/// command that runs a program on that machine (empty: here, as it is).
struct Site {
  std::string mount;
  std::vector<std::string> launcher;
};

/// A split board whose every node has its DOOR.SYS (caller "Caller NN", ANSI)
/// and its velmo.cfg, with empty alias files.
class Board : public support::Board {
 public:
  Board(int nodes, Medium medium, int maxInAliases = 5);
  /// A board in a fresh directory under sites[0].mount, the nodes dealt to
  /// the sites in equal runs (nodes 1..n/2 on the first of two): each node's
  /// directory and alias directory are reached through its own site's mount.
  Board(int nodes, const std::vector<Site>& sites, int maxInAliases = 5);
  /// The board as `node`'s machine sees it, and how to run a program there.
  std::string rootFor(int node) const;
  const std::vector<std::string>& launcher(int node) const;
  /// The directory of `node`, as its own machine sees it.
  std::string nodeDir(int node) const;
  /// The caller on `node` (from 1): "Caller NN", default name "caller.NN".
  static std::string callerName(int node);
  static std::string defaultName(int node);

 private:
  void populate(int maxInAliases);
  int siteOf(int node) const;

  std::vector<Site> sites_;
};

/// The work files of alias changes in `dir` (the nodes' own
/// "ALIAS.IN.TMP.<host>.<pid>", the shared "ALIAS.TMP" of older versions).
std::vector<std::string> workFiles(const std::string& dir);

/// What one caller holds, by its own journal.
struct Holdings {
  std::set<std::string> incoming;
  std::optional<std::string> outgoing;
};

/// Checks both alias files against the callers' journals: every line parses
/// as "alias,user" with CR LF, no alias stands twice in a file, and each
/// caller holds exactly what it was told. Returns the problems found.
std::vector<std::string> checkAliasFiles(const Board& board, const std::map<std::string, Holdings>& journal);

/// A door process driven as a caller over pipes.
class ScriptedCaller {
 public:
  /// Busy: the door said the files were busy and changed nothing (a lock
  /// kept by other nodes through all its waits).
  enum class Outcome { Done, Used, Busy, Failed };

  ScriptedCaller(const Board& board, int node) : board_(board), node_(node) {}
  /// Starts `program` (velmo) with the given wait unit (0 keeps
  /// the program's own) and waits for the main screen.
  bool start(const std::string& program, int secondMs);

  Outcome addIncoming(const std::string& name);
  Outcome removeIncoming(const std::string& name);
  Outcome setOutgoing(const std::string& name);
  Outcome removeOutgoing();
  /// Q on the main screen; true when the door ended with status 0.
  bool quit();

  const Holdings& holdings() const { return held_; }
  /// True once the door said it could not change a file and ended: what the
  /// caller was told before stands, the change it was making did not happen.
  bool gaveUp() const { return gaveUp_; }
  /// The first thing that went wrong, empty while all is well.
  const std::string& failure() const { return failure_; }
  harness::Process& process() { return process_; }

 private:
  bool expect(const std::string& text, int timeoutMs = 30000);
  /// 0 for `a`, 1 for `b`, kBusyAnswer when the door said the files were
  /// busy first, -1 on a failure.
  int expectEither(const std::string& a, const std::string& b, int timeoutMs = 30000);
  static constexpr int kBusyAnswer = 3;
  /// After the busy answer: its pause, Enter, then `next`.
  Outcome busyAnswered(const std::string& next);
  void send(const std::string& keys);
  bool checkListedIncoming();
  void fail(const std::string& why);

  const Board& board_;
  int node_;
  harness::Process process_;
  std::size_t mark_ = 0;    // output before this has been looked at
  std::size_t lastAt_ = 0;  // where the last expected text began
  Holdings held_;
  std::string failure_;
  bool gaveUp_ = false;
};

}  // namespace stress
