// The door's changes in the board's log: a caller on standard I/O adds an
// alias, is refused a used and a retired one and removes one; each leaves
// its one line, naming the node, the caller, the file, the alias and how it
// ended.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/session_board.h"
#include "tests/support/caller.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

namespace {

using namespace support;
using e2e::SessionBoard;
using e2e::waitFor;

// Types `name` at the incoming menu's A and confirms it.
void claim(Caller& door, const std::string& name) {
  door.send("a");
  ASSERT_NO_FATAL_FAILURE(waitFor(door, kPrompt));
  door.send(name + "\r");
  ASSERT_NO_FATAL_FAILURE(waitFor(door, name + "@yourbbs.com " + kConfirm));
  door.send("y");
  ASSERT_NO_FATAL_FAILURE(waitFor(door, kContinue));
  door.send("\r");
  ASSERT_NO_FATAL_FAILURE(waitFor(door, kMenu));
}

TEST(DoorChangeLog, EachChangeAndRefusalLeavesItsLine) {
  SessionBoard board;
  board.writeConfig({"LogFileName         velmo.log"});
  harness::writeFile(board.doorDir() + "/TRASH.CAN", "root\r\noldname\r\n");
  board.writeDoor32Sys(1, 0, -1);
  Caller door;
  ASSERT_TRUE(e2e::startStdioDoor(door, board)) << door.p.screen().text();
  door.send("a");
  ASSERT_NO_FATAL_FAILURE(waitFor(door, kMenu));
  ASSERT_NO_FATAL_FAILURE(claim(door, "pat"));
  ASSERT_NO_FATAL_FAILURE(claim(door, "sam"));      // sam.sysop holds it
  ASSERT_NO_FATAL_FAILURE(claim(door, "oldname"));  // retired
  // Slot 1 is pat.e, the alias the caller had already.
  door.send("r");
  ASSERT_NO_FATAL_FAILURE(waitFor(door, "Remove which entry"));
  door.send("1");
  ASSERT_NO_FATAL_FAILURE(waitFor(door, "(Y/N)? "));
  door.send("y");
  ASSERT_NO_FATAL_FAILURE(waitFor(door, kMain));
  door.send("q");
  ASSERT_NO_FATAL_FAILURE(waitFor(door, kExiting));
  EXPECT_EQ(0, door.p.wait(5000));

  const std::string in = board.aliasIn();
  EXPECT_EQ((std::vector<std::string>{
                "alias add: node=1 caller=pat.elmore file=" + in + " alias=pat outcome=done",
                "alias add: node=1 caller=pat.elmore file=" + in + " alias=sam outcome=refused:used",
                "alias add: node=1 caller=pat.elmore file=" + in + " alias=oldname outcome=refused:retired",
                "alias remove: node=1 caller=pat.elmore file=" + in + " alias=pat.e outcome=done",
            }),
            aliasLines(harness::readFile(board.doorDir() + "/velmo.log")));
  EXPECT_EQ("sam,sam.sysop\r\npat,pat.elmore\r\n", harness::readFile(in));
}

}  // namespace
