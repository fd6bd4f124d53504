// A caller on standard I/O: the door on a pseudo-terminal that starts cooked
// and echoing, as boards start native doors, with Enter in each of the forms
// that telnet clients and boards send.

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

struct EnterForm {
  const char* name;
  std::string bytes;
};

TEST(StdioCaller, CookedTerminalEachEnterForm) {
  const std::vector<EnterForm> forms{
      {"CR", "\r"}, {"CR LF", "\r\n"}, {"CR NUL", std::string("\r\0", 2)}, {"LF", "\n"}};
  for (const EnterForm& f : forms) {
    SCOPED_TRACE(f.name);
    SessionBoard board;
    board.writeConfig({});
    // Standard I/O as Synchronet writes it: comm type 0, no socket.
    board.writeDoor32Sys(1, 0, -1);
    Caller door;
    ASSERT_TRUE(e2e::startStdioDoor(door, board)) << door.p.screen().text();

    door.send("a");
    ASSERT_NO_FATAL_FAILURE(waitFor(door, kMenu));
    door.send("a");
    ASSERT_NO_FATAL_FAILURE(waitFor(door, kPrompt));
    door.send("pat" + f.bytes);
    ASSERT_NO_FATAL_FAILURE(waitFor(door, "pat@yourbbs.com " + kConfirm));
    // Typed once, echoed once, and the line end shows as one line break.
    int prompt = door.p.screen().findRow(shown(kPrompt));
    EXPECT_EQ(kPrompt + "pat", door.p.screen().row(prompt));
    EXPECT_EQ(prompt + 1, door.p.screen().findRow("pat@yourbbs.com " + shown(kConfirm)));

    door.send("y");
    ASSERT_NO_FATAL_FAILURE(waitFor(door, kContinue));
    door.send(f.bytes);
    ASSERT_NO_FATAL_FAILURE(waitFor(door, " 2)  pat@yourbbs.com"));
    door.send("q");
    ASSERT_NO_FATAL_FAILURE(waitFor(door, kMain));
    door.send("q");
    ASSERT_NO_FATAL_FAILURE(waitFor(door, kExiting));
    EXPECT_EQ(0, door.p.wait(5000));
    EXPECT_EQ(std::string(e2e::kAliasInStart) + "pat,pat.elmore\r\n", harness::readFile(board.aliasIn()));
    EXPECT_EQ(e2e::kAliasOutStart, harness::readFile(board.aliasOut()));
    EXPECT_EQ(std::vector<std::string>{}, board.leftovers());
  }
}

}  // namespace
