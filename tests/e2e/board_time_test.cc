// The caller's time as each board writes it into DOOR32.SYS: WWIV's seconds
// end the door when they run out, where another board's same count is
// minutes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/session_board.h"
#include "tests/support/caller.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

namespace {

using e2e::SessionBoard;

constexpr int kSecondsLeft = 3;

// A DOOR32.SYS for standard I/O as the board `software` writes it, LF only as
// WWIV and Synchronet write it on Linux, with `kSecondsLeft` in line 9.
void writeDoor32(const SessionBoard& board, const std::string& software) {
  std::string text;
  for (const std::string& line : std::vector<std::string>{"0", "-1", "38400", software, "42", "Pat Elmore", "ELMO",
                                                          "50", std::to_string(kSecondsLeft), "1", "1"})
    text += line + "\n";
  harness::writeFile(board.nodeDir(1) + "/door32.sys", text);
}

TEST(BoardTime, WwivSecondsRunOutWhereAnotherBoardsCountIsMinutes) {
  SessionBoard wwiv, other;
  wwiv.writeConfig({});
  other.writeConfig({});
  writeDoor32(wwiv, "WWIV 5.9.0.3456");
  writeDoor32(other, "Synchronet BBS for Linux  Version 3.22a");
  const long long started = e2e::nowMs();
  support::Caller wwivDoor, otherDoor;
  ASSERT_TRUE(e2e::startStdioDoor(wwivDoor, wwiv)) << wwivDoor.p.screen().text();
  ASSERT_TRUE(e2e::startStdioDoor(otherDoor, other)) << otherDoor.p.screen().text();

  // Seconds, not minutes: the door ends with the time-up status well within
  // a minute, and not before the seconds are gone.
  EXPECT_EQ(3, wwivDoor.p.wait(60000));
  EXPECT_GE(e2e::nowMs() - started, kSecondsLeft * 1000LL);
  EXPECT_NE(std::string::npos, wwivDoor.p.output().find("Your time is up.")) << wwivDoor.p.output();

  // The same count from another board is minutes: that door still serves.
  EXPECT_TRUE(otherDoor.p.running());
  otherDoor.send("q");
  ASSERT_TRUE(otherDoor.waitFor(support::kExiting, 5000)) << otherDoor.p.screen().text();
  EXPECT_EQ(0, otherDoor.p.wait(5000));
}

}  // namespace
