#pragma once
// A throwaway board for the alias screens' tests: configuration, alias files
// and the real velmo, run as a caller meets it.

#include <string>
#include <vector>

#include "tests/harness/process.h"

namespace aliastest {

inline constexpr const char* kDomain = "example.org";

/// Screen colours (PC attributes as the caller's terminal shows them).
enum Colour { kCyanDim = 3, kRedDim = 4, kBlue = 9, kGreen = 10, kCyan = 11, kRed = 12,
              kMagenta = 13, kYellow = 14, kWhite = 15 };

/// How the caller is connected: at the console (ANSI), or over standard
/// input and output from a drop file with or without graphics.
enum class Line { Local, StdioAnsi, StdioPlain };

/// `lines` joined, each followed by CR LF.
std::string crlf(const std::vector<std::string>& lines);

class Board {
 public:
  /// Writes DOOR.CFG (and DOOR.SYS for a drop-file caller named `caller`).
  /// `extra` lines are added to the configuration.
  void configure(Line line, int maxIn, const std::vector<std::string>& extra = {},
                 const std::string& caller = "Pat Elmore");
  void write(const std::string& name, const std::string& bytes) const { dir.write(name, bytes); }
  std::string read(const std::string& name) const { return dir.read(name); }
  std::string path(const std::string& name) const { return dir.file(name); }

  /// The work files of alias changes that are in the board's directory
  /// ("ALIAS.IN.TMP.<host>.<pid>", the shared "ALIAS.TMP" of older versions).
  std::vector<std::string> workFiles() const;

  harness::TempDir dir;
  Line line = Line::Local;
};

/// One velmo run on a board.
class Caller {
 public:
  /// Starts the door; a local caller types `name` at the name prompt.
  /// False when it did not reach the main screen.
  bool start(Board& board, const std::string& name = "Pat Elmore");
  /// Waits until `text` is on the screen (or in the output of a stdio run).
  bool waitFor(const std::string& text, int timeoutMs = 8000);
  /// Waits until `text` has appeared `times` times in the bytes sent.
  bool waitForCount(const std::string& text, int times, int timeoutMs = 8000);
  void send(const std::string& keys) { p.send(keys); }
  /// The colour of the first character of `text` on the screen; -1 if absent.
  int colourOf(const std::string& text);
  /// Number of times `text` has been sent.
  int count(const std::string& text) const;

  harness::Process p;
};

}  // namespace aliastest
