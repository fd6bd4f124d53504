#pragma once
// A caller scripted against a real door on a pseudo-terminal or on pipes:
// waits for what the door shows, types keys, reads colours off the screen.

#include <string>
#include <vector>

#include "tests/harness/process.h"
#include "tests/support/board.h"

namespace support {

/// Wait until `waitFor` shows, then type `keys`.
struct Step {
  std::string waitFor;
  std::string keys;
};

class Caller {
 public:
  /// Starts a program as given. False when it could not be started.
  bool start(const harness::RunOptions& options) { return p.start(options); }
  /// Starts the door `program` on a board set up by Board::configure(), in
  /// the door's directory (LOCAL on a local line, pipes otherwise); a local
  /// caller types `name` at the name prompt. False when it did not reach the
  /// main screen.
  bool startDoor(const std::string& program, const Board& board, const std::string& name = "Pat Elmore");
  /// Variables startDoor sets in the door's environment (beside the rest).
  std::vector<std::pair<std::string, std::string>> env;

  /// Waits until `text` (without its trailing blanks) is on the screen, or
  /// in the output of a run on pipes.
  bool waitFor(const std::string& text, int timeoutMs = 8000);
  /// Types `keys`, then waits for `text`.
  bool type(const std::string& keys, const std::string& text, int timeoutMs = 8000);
  /// Runs the steps; false, with the screen in `why`, when one never showed.
  bool runSteps(const std::vector<Step>& steps, std::string* why);
  void send(const std::string& keys) { p.send(keys); }

  /// How often `text` has been sent, and a wait until it was `times` times.
  int count(const std::string& text) const;
  bool waitForCount(const std::string& text, int times, int timeoutMs = 8000);
  /// The PC colour of the first character of `text` on the screen, its
  /// lowest showing; -1 when it is not there.
  int colourOf(const std::string& text);

  harness::Process p;
};

}  // namespace support
