// The test-support library itself: the drop file has the lines a board's
// has, and the leftovers check sees what a door leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/drop_files.h"
#include "tests/support/text.h"

namespace {

// Splits at CR LF and leaves the line ends out. Text after the last CR LF is not returned but
// fails the expectation: for "a\r\nb" the search stops at 3 while the size is 4.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  EXPECT_EQ(at, text.size()) << "every line ends with CR LF";
  return lines;
}

TEST(Support, DropFilesHaveTheirLinesInPlace) {
  const std::vector<std::string> door = linesOf(support::doorSys({"Kim Lo", "NG", 7}));
  ASSERT_EQ(52u, door.size());
  EXPECT_EQ("COM1:", door[0]);
  EXPECT_EQ("7", door[3]);
  EXPECT_EQ("Kim Lo", door[9]);
  EXPECT_EQ("45", door[18]);
  EXPECT_EQ("NG", door[19]);
  const std::vector<std::string> door32 = linesOf(support::door32Sys(2, 9));
  ASSERT_EQ(11u, door32.size());
  EXPECT_EQ("2", door32[0]);
  EXPECT_EQ("9", door32[1]);
  EXPECT_EQ("Pat Elmore", door32[5]);
}

TEST(Support, TextHelpers) {
  EXPECT_EQ("a\r\n\r\nb\r\n", support::crlf({"a", "", "b"}));
  // No lines give no bytes, not a lone CR LF.
  EXPECT_EQ("", support::crlf({}));
  EXPECT_EQ("Hi there", support::plainText("\x1b[2J\x1b[1;33mHi\x1b[0m there"));
  EXPECT_EQ("ab", support::shown("ab  "));
  // Overlapping matches count: "aa" starts at 0 and at 1.
  EXPECT_EQ(2, support::countOf("aaa", "aa"));
}

TEST(Support, LeftoversAreEverythingButTheBoardsOwnFiles) {
  // Two nodes, so that a node directory other than the first is checked too.
  support::Board board(support::BoardOptions{support::Layout::Split, 2, ""});
  board.writeDoorSys(2, {});
  support::Board::writeLines(board.nodeDir(2) + "/velmo.cfg", board.nodeConfig(2, 5));
  harness::writeFile(board.doorDir() + "/TRASH.CAN", "root\r\n");
  // So far there are only a board's own files, spread over the door's, the alias and the second
  // node's directory, and none may be reported.
  EXPECT_EQ(std::vector<std::string>{}, board.leftovers());

  harness::writeFile(board.aliasDir() + "/ALIAS.IX", "");
  harness::writeFile(board.nodeDir(2) + "/ALIAS.TMP", "");
  harness::writeFile(board.doorDir() + "/mine", "");
  ::mkdir((board.doorDir() + "/work").c_str(), 0755);
  // The order is that of the sorted directory paths, door, node2, uucp, and of the names within
  // each. The directory "work" is expected as well as the files.
  const std::vector<std::string> expected = {board.doorDir() + "/mine", board.doorDir() + "/work",
                                             board.nodeDir(2) + "/ALIAS.TMP", board.aliasDir() + "/ALIAS.IX"};
  EXPECT_EQ(expected, board.leftovers());
  // The free function looks at the one directory it is given, so the other three leftovers do not
  // appear.
  EXPECT_EQ(std::vector<std::string>{board.aliasDir() + "/ALIAS.IX"}, support::leftovers(board.aliasDir()));
  EXPECT_EQ(std::vector<std::string>{}, support::leftovers(board.aliasDir(), {"ALIAS.IX"}));
}

TEST(Support, FlatBoardIsOneDirectoryWithItsConfiguration) {
  support::Board board;
  EXPECT_EQ(board.root(), board.doorDir());
  EXPECT_EQ(board.root(), board.aliasDir());
  EXPECT_EQ(board.root(), board.nodeDir(1));
  // The extra line passes through aliasConfig and then configure, and so should end up last in the
  // file.
  board.configure(support::Line::StdioPlain, board.aliasConfig(3, {"BeforeName x."}));
  EXPECT_EQ(support::Line::StdioPlain, board.line());
  const std::vector<std::string> config = linesOf(board.read("DOOR.CFG"));
  // Seven lines: the sysop's name, two for the stdio line, three from aliasConfig and the extra
  // one.
  ASSERT_EQ(7u, config.size());
  EXPECT_EQ("BBSDir              " + board.root() + "/", config[1]);
  EXPECT_EQ("Transport           stdio", config[2]);
  EXPECT_EQ("MaxInAliases        3", config[5]);
  EXPECT_EQ("BeforeName x.", config[6]);
  // StdioPlain must also reach the drop file, where index 19 is the graphics line.
  EXPECT_EQ("NG", linesOf(board.read("DOOR.SYS"))[19]);
}

}  // namespace
