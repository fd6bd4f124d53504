#pragma once
// The one line a change to the alias files leaves in the board's log, for
// grep and for a log watcher. The door writes it through its session's log,
// the sysop's commands append it to the same file; both put the kit's time
// stamp in front.

#include <string>
#include <string_view>

namespace velmo {

/// What was asked of the alias files.
enum class ChangeAction {
  Add,      ///< a caller's new incoming alias
  Replace,  ///< a caller's outgoing alias put in place of the old one
  Remove,   ///< a caller's removal of their own alias, or the sysop's removal of a name
  Retire,   ///< the sysop's retirement of a name in TRASH.CAN
};

/// How it ended, as the log tells it.
enum class ChangeEnd {
  Done,     ///< the file is changed
  NoChange, ///< there was nothing to change (nobody held the name, already retired)
  Refused,  ///< the rules refused it; `reason` says which
  Busy,     ///< another node kept the files locked; nothing changed
  Failed,   ///< a file could not be read or written; nothing changed
};

/// One change, one line.
struct ChangeLogEntry {
  std::string node;    ///< the node's number, or "sysop" for the sysop's commands
  std::string caller;  ///< who asked: the caller's address name, or the sysop's login name
  std::string file;    ///< the file the change is about, as the board's configuration names it
  std::string alias;   ///< the name asked for, as given
  ChangeAction action = ChangeAction::Add;
  ChangeEnd end = ChangeEnd::Done;
  std::string_view reason;  ///< with Refused: one word for the rule ("used", "retired", ...)
};

/// The line without its time stamp, e.g.
/// `alias add: node=1 caller=pat.elmore file=ALIAS.IN alias=pat outcome=done`.
/// A value that is empty or holds a blank, a `"` or a `=` is put in double
/// quotes with each `"` doubled; the log writer then escapes what is not
/// printable ASCII.
std::string changeLogLine(const ChangeLogEntry& entry);

}  // namespace velmo
