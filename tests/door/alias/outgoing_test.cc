// The outgoing alias screen through the real velmo, as a caller meets it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door/alias/board.h"

namespace {

using namespace aliastest;

const std::string kMain = "Quit the program and return to PCBoard";
const std::string kOthersIn = "taken,bob.ray\r\nboss,jo.other\r\n";
const std::string kOthersOut = "sam.sysop,boss\r\nbob.ray,bobby\r\n";

TEST(OutgoingScreen, NewAliasShowsEveryTextInItsColourAndLandsLast) {
  Board board;
  board.configure(Line::Local, 5);
  board.write("ALIAS.IN", kOthersIn);
  board.write("ALIAS.OUT", kOthersOut);
  Caller c;
  ASSERT_TRUE(c.start(board)) << c.p.screen().text();
  c.send("b");
  ASSERT_TRUE(c.waitFor("Alias (up to 30 chrs) -> ")) << c.p.screen().text();
  EXPECT_EQ(kCyan, c.colourOf("Most always it is a good idea to use all lowercase in Internet E-mail names"));
  EXPECT_EQ(kCyan, c.colourOf("so all characters will be converted to lowercase.  Please do not enter anything"));
  EXPECT_EQ(kCyan, c.colourOf("vulgar or improper for a alias. It will most likely be checked"));
  EXPECT_EQ(kBlue, c.colourOf("Any spaces you enter will be converted to a period(.)"));
  EXPECT_EQ(kGreen, c.colourOf("You do NOT need to add the domain name, just the alias."));
  EXPECT_EQ(kYellow, c.colourOf("Alias (up to 30 chrs) -> "));
  c.send("New Name@elsewhere.net\r");
  ASSERT_TRUE(c.waitFor("new.name@example.org is what you want? Y/N/Q ")) << c.p.screen().text();
  EXPECT_EQ(kRed, c.colourOf("new.name@example.org is what you want?"));
  c.send("y");
  ASSERT_TRUE(c.waitFor("> to continue")) << c.p.screen().text();
  EXPECT_EQ(kBlue, c.colourOf("Checking to see if new.name is already used or in trashcan"));
  EXPECT_EQ(kCyanDim, c.colourOf("new.name passed the tests, setting it as your outbound address."));
  EXPECT_EQ(kCyanDim, c.colourOf("You should make this address a incoming address also, so"));
  EXPECT_EQ(kCyanDim, c.colourOf("people can simply reply to your mail."));
  EXPECT_EQ(kCyanDim, c.colourOf("Updating files, Please wait..."));
  EXPECT_EQ(kRed, c.colourOf("DONE!"));
  EXPECT_EQ(kCyan, c.colourOf("                          Press <"));
  EXPECT_EQ(kRed, c.colourOf("ENTER"));
  EXPECT_EQ(kCyan, c.colourOf("> to continue "));
  EXPECT_EQ(kOthersOut + "pat.elmore,new.name\r\n", board.read("ALIAS.OUT"));
  c.send("x ");  // only Enter ends the pause
  c.p.drain(300);
  EXPECT_EQ(1, c.count(kMain));
  c.send("\r");
  ASSERT_TRUE(c.waitForCount(kMain, 2));
  c.p.drain(200);
  EXPECT_TRUE(c.p.screen().contains("new.name@example.org")) << c.p.screen().text();
  EXPECT_EQ(kOthersIn, board.read("ALIAS.IN"));
  c.send("q");
  EXPECT_EQ(0, c.p.wait());
}

}  // namespace
