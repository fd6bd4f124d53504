#pragma once
// Scripted key presses for the alias screens' tests.

#include <string>
#include <vector>

#include "tests/door/alias/board.h"

namespace aliastest {

/// Wait until `waitFor` shows, then type `keys`.
struct Step {
  std::string waitFor;
  std::string keys;
};

/// Runs the steps; false (with the screen in `why`) when one never showed.
inline bool runSteps(Caller& c, const std::vector<Step>& steps, std::string& why) {
  for (const Step& s : steps) {
    if (!c.waitFor(s.waitFor)) {
      why = "never showed \"" + s.waitFor + "\":\n" + c.p.screen().text();
      return false;
    }
    c.send(s.keys);
  }
  return true;
}

inline const std::string kMain = "Quit the program and return to PCBoard";
inline const std::string kChange = "Are you sure you want to change it (Y/N/R <R=remove it>)? ";
inline const std::string kPrompt = "Alias (up to 30 chrs) -> ";
inline const std::string kConfirm = "is what you want? Y/N/Q ";
inline const std::string kPause = "> to continue ";
inline const std::string kUsed = "Sorry, that name is already being used.";
inline const std::string kMenu = "Would you like to: ";

}  // namespace aliastest
