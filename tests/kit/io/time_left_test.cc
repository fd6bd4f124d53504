// The caller's time in the door.

#include <gtest/gtest.h>

#include "kit/session/time_left.h"

namespace kit {
namespace {

TEST(TimeLeft, DropFileTimeCutByMaximumDoorTime) {
  struct Case {
    bool local;
    long dropSeconds;
    int maxMinutes;
    long expected;
  } cases[] = {
      {false, -1, 0, -1},     // the drop file does not say: no limit
      {false, 1800, 0, 1800},
      {false, 1800, 10, 600},  // cut down
      {false, 300, 10, 300},   // less than the maximum stays
      {false, 0, 10, 0},       // no time left at all
      {false, -1, 10, 600},
      {true, 1800, 0, -1},     // local mode reads no drop file
      {true, -1, 2, 120},
  };
  for (const auto& c : cases) {
    KitSettings s;
    s.localMode = c.local;
    s.drop.secondsLeft = c.dropSeconds;
    s.config.maximumDoorTime = c.maxMinutes;
    EXPECT_EQ(c.expected, secondsInDoor(s)) << c.local << " " << c.dropSeconds << " " << c.maxMinutes;
  }
}

}  // namespace
}  // namespace kit
