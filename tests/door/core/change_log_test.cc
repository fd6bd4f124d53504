// The one line a change leaves in the log: every field in its place, and a
// value a blank-separated reading would split or misread put in quotes.

#include "door/core/change_log.h"

#include <gtest/gtest.h>

namespace {

using velmo::ChangeAction;
using velmo::ChangeEnd;
using velmo::ChangeLogEntry;

// The rows cover the four actions and the five ends used here. NoChange is written as "unchanged",
// and a refusal carries its reason after a colon, as in "refused:used".
TEST(ChangeLogLine, EachActionAndEndInItsWords) {
  struct Case {
    ChangeAction action;
    ChangeEnd end;
    const char* reason;
    const char* line;
  } cases[] = {
      {ChangeAction::Add, ChangeEnd::Done, "", "alias add: node=2 caller=pat.elmore file=/u/ALIAS.IN alias=pat outcome=done"},
      {ChangeAction::Add, ChangeEnd::Refused, "used",
       "alias add: node=2 caller=pat.elmore file=/u/ALIAS.IN alias=pat outcome=refused:used"},
      {ChangeAction::Replace, ChangeEnd::Busy, "", "alias replace: node=2 caller=pat.elmore file=/u/ALIAS.IN alias=pat outcome=busy"},
      {ChangeAction::Remove, ChangeEnd::NoChange, "",
       "alias remove: node=2 caller=pat.elmore file=/u/ALIAS.IN alias=pat outcome=unchanged"},
      {ChangeAction::Retire, ChangeEnd::Failed, "", "alias retire: node=2 caller=pat.elmore file=/u/ALIAS.IN alias=pat outcome=failed"},
      // A reason belongs to a refusal only.
      {ChangeAction::Add, ChangeEnd::Done, "used", "alias add: node=2 caller=pat.elmore file=/u/ALIAS.IN alias=pat outcome=done"},
  };
  for (const Case& c : cases) {
    // Node, caller, file and alias stay the same in every row, so a difference in the line comes
    // from the action, the end or the reason alone.
    ChangeLogEntry e{"2", "pat.elmore", "/u/ALIAS.IN", "pat", c.action, c.end, c.reason};
    EXPECT_EQ(c.line, velmo::changeLogLine(e));
  }
}

// An empty value becomes a pair of quotes, so its field does not vanish. A quote inside a value is
// doubled, and a tab is kept as it is between the quotes.
TEST(ChangeLogLine, ValuesThatWouldSplitAreQuoted) {
  struct Case {
    const char* alias;
    const char* shown;
  } cases[] = {
      {"", "\"\""},
      {"Bad Name", "\"Bad Name\""},
      {"tab\there", "\"tab\there\""},
      {"say\"so", "\"say\"\"so\""},
      {"a=b", "\"a=b\""},
      {"plain.name+x", "plain.name+x"},
  };
  for (const Case& c : cases) {
    // The blank in the path puts the file in quotes in every row, while sysop and root stay bare:
    // quoting is decided for each value by itself.
    ChangeLogEntry e{"sysop", "root", "/my files/ALIAS.OUT", c.alias, ChangeAction::Remove, ChangeEnd::Done, {}};
    EXPECT_EQ(std::string("alias remove: node=sysop caller=root file=\"/my files/ALIAS.OUT\" alias=") + c.shown +
                  " outcome=done",
              velmo::changeLogLine(e))
        << c.alias;
  }
}

}  // namespace
