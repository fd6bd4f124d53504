#pragma once
// The board of whole door sessions, with the aliases every session starts
// from; and a TCP listener on 127.0.0.1 that plays the board's side
// of a telnet connection.

#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/harness/process.h"
#include "tests/support/board.h"
#include "tests/support/caller.h"

namespace e2e {

/// The alias files every session starts from.
inline constexpr const char* kAliasInStart = "pat.e,pat.elmore\r\nsam,sam.sysop\r\n";
inline constexpr const char* kAliasOutStart = "sam.sysop,sammy\r\npat.elmore,pat.out\r\n";

/// A split board of one node with the alias files above and a TRASH.CAN.
struct SessionBoard : support::Board {
  SessionBoard();
  /// Writes door/velmo.cfg: node 1's usual lines, then `extra` lines.
  void writeConfig(const std::vector<std::string>& extra) const;
  /// Options that start velmo in the door's directory with velmo.cfg.
  harness::RunOptions velmoOptions() const;
};

/// Starts velmo for `board` as a caller on standard I/O (a pseudo-terminal,
/// TERM=ansi) and waits for the main screen. False when it did not start or
/// never showed it (the screen is in `door`).
bool startStdioDoor(support::Caller& door, const SessionBoard& board);

/// Waits up to 5 s for `text` on the door's screen; a fatal failure showing
/// the screen otherwise (wrap the call in ASSERT_NO_FATAL_FAILURE).
void waitFor(support::Caller& door, const std::string& text);

/// A listening TCP socket on 127.0.0.1 with a port chosen by the system. Its
/// descriptor is close-on-exec, so no child inherits it.
class Listener {
 public:
  Listener();
  bool ok() const { return fd_.valid(); }
  int port() const { return port_; }
  /// Waits up to `timeoutMs` for a connection; the accepted descriptor is
  /// NOT close-on-exec, so a door started next inherits it. -1 on timeout.
  int accept(int timeoutMs);

 private:
  platform::UniqueFd fd_;
  int port_ = 0;
};

/// Milliseconds on a monotonic clock.
long long nowMs();

}  // namespace e2e
