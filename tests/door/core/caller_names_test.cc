// Names with accents as the boards write them and as callers type them: in
// UTF-8 or in the PC character set, they give the same address name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/alias/name_rules.h"
#include "kit/drop/drop_file.h"
#include "tests/harness/process.h"
#include "tests/support/board.h"
#include "tests/support/drop_files.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

namespace {

using support::Board;
using support::Line;

// The default name the door builds from a DOOR.SYS whose name line is `name`.
std::string defaultNameFromDoorSys(const std::string& name) {
  harness::TempDir dir;
  dir.write("DOOR.SYS", support::doorSys({name}));
  kit::DropInfo d;
  if (!kit::readDropFile(dir.file("DOOR.SYS"), d)) return "<not read>";
  return velmo::buildDefaultName(d.userName);
}

TEST(CallerNames, TheSameNameInUtf8OrInThePcSetGivesTheSameDefaultName) {
  struct Case {
    const char* label;
    std::string name;
    const char* expected;
  } cases[] = {
      {"UTF-8", "Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez", "jose.nunez"},
      {"CP437", "Jos\x82 N\xA3\xA4" "ez", "jose.nunez"},
      {"A umlaut in UTF-8", "\xC3\x84sa Berg", "asa.berg"},
      {"A umlaut in CP437", "\x8Esa Berg", "asa.berg"},
      {"c cedilla in UTF-8", "Fran\xC3\xA7ois Roy", "francois.roy"},
      {"sharp s in UTF-8", "Hans Gro\xC3\x9F", "hans.gross"},
      // CP437 has no o with stroke: nothing to reduce, the letter is dropped.
      {"o with stroke in UTF-8", "S\xC3\xB8ren Lund", "sren.lund"},
      {"emoji without a PC form", "Pat \xF0\x9F\x98\x80 Elmore", "pat..elmore"},
      {"invalid UTF-8 is CP437", "Ren\x82" "e Roy", "renee.roy"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, defaultNameFromDoorSys(c.name)) << c.label;
}

std::vector<std::string> config(const Board& board) { return board.aliasConfig(5); }

// The whole door: a DOOR.SYS name in UTF-8 gives the caller's address, and
// an alias with an accent typed in UTF-8 (over standard I/O, and at a UTF-8
// local console) is asked about without its accent.
TEST(CallerNames, ThroughTheDoorAUtf8NameAndATypedUtf8Alias) {
  struct Case {
    const char* label;
    Line line;
    const char* address;
  } cases[] = {{"standard I/O", Line::StdioAnsi, "jose.nunez@"}, {"local console", Line::Local, "pat.elmore@"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.configure(c.line, config(board), "Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez");
    board.write("ALIAS.IN", "");
    board.write("ALIAS.OUT", "");
    harness::Process p;
    harness::RunOptions o;
    o.argv = {VELMO_PATH, board.path("DOOR.CFG")};
    o.cwd = board.root();
    o.utf8 = true;
    o.env = {{"LC_ALL", "C.UTF-8"}, {"TERM", "ansi"}};
    if (c.line == Line::Local) o.argv.push_back("LOCAL");
    ASSERT_TRUE(p.start(o));
    if (c.line == Line::Local) {
      ASSERT_TRUE(p.waitForText(support::shown(support::kNamePrompt))) << p.screen().text();
      p.send("Pat Elmore\r");
    }
    ASSERT_TRUE(p.waitForText(support::kMain, 8000)) << p.screen().text();
    EXPECT_EQ(3, p.screen().findRow(c.address + std::string(support::kDomain))) << p.screen().text();
    p.send("a");
    ASSERT_TRUE(p.waitForText(support::kMenu)) << p.screen().text();
    p.send("a");
    ASSERT_TRUE(p.waitForText(support::shown(support::kPrompt))) << p.screen().text();
    p.send("Jos\xC3\xA9\r");
    ASSERT_TRUE(p.waitForText(std::string("jose@") + support::kDomain + " " + support::shown(support::kConfirm)))
        << p.screen().text();
    EXPECT_NE(-1, p.screen().findRow(support::kPrompt + "Jose")) << "echoed without its accent";
    p.send("q");
    p.closeInput();
    p.wait();
  }
}

}  // namespace
