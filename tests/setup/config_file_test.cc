#include "setup/config_file.h"

#include <gtest/gtest.h>

#include <climits>

#include <string>
#include <vector>

#include "setup/questions.h"

namespace {

using setup::SetupState;

std::vector<std::string> splitLines(const std::string& crlfText) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = crlfText.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(crlfText.substr(start, end - start));
  EXPECT_EQ(start, crlfText.size()) << "every line ends with CR LF";
  return lines;
}

SetupState sample() {
  SetupState s;
  s.dropPath = "/bbs/node1/";
  s.bbsName = "The Example BBS";
  s.sysopName = "Pat Elmore";
  s.domainName = "yourbbs.com";
  s.maxInText = "5";
  s.aliasPath = "/bbs/uucp/";
  return s;
}

TEST(ConfigLine, SplitsByTheDoorsGrammar) {
  struct Case {
    std::string line, keyword, value, tail;
  } cases[] = {
      {"Domain              yourbbs.com", "DOMAIN", "yourbbs.com", ""},
      {"domain\tyourbbs.com  ; the board", "DOMAIN", "yourbbs.com", "  ; the board"},
      {"  SysOpName  Pat  Elmore ", "SYSOPNAME", "Pat  Elmore", " "},
      {"Domain=yourbbs.com", "DOMAIN=YOURBBS.COM", "", ""},
      {"Domain", "DOMAIN", "", ""},
      {"; only a comment", "", "", "; only a comment"},
      {"", "", "", ""},
      // Our own layout: the value starts in column 20, leading blanks and all.
      {"MaxInAliases         7", "MAXINALIASES", " 7", ""},
      {"SystemName          A;B", "SYSTEMNAME", "A", ";B"},
  };
  for (const auto& c : cases) {
    setup::ConfigLine got = setup::splitConfigLine(c.line);
    EXPECT_EQ(c.keyword, got.keyword) << c.line;
    EXPECT_EQ(c.value, got.value) << c.line;
    EXPECT_EQ(c.tail, got.tail) << c.line;
  }
}

TEST(ConfigText, WritesPaddedKeywordLinesWithOptionalOnes) {
  SetupState s = sample();
  std::string plain =
      "BBSDir              /bbs/node1/\r\n"
      "SystemName          The Example BBS\r\n"
      "SysOpName           Pat Elmore\r\n"
      "Domain              yourbbs.com\r\n"
      "MaxInAliases        5\r\n"
      "UUPath              /bbs/uucp/\r\n";
  EXPECT_EQ(plain, setup::configText(s));

  s.beforeWanted = true;  // an empty prefix still gets its line
  s.envWanted = true;
  EXPECT_EQ(plain +
                "BeforeName          \r\n"
                "USEENV              DO IT! ; Delete entire line to remove this\r\n",
            setup::configText(s));
}

TEST(ConfigText, AWrittenFileReadsBackToTheSameBytes) {
  SetupState variants[4] = {sample(), sample(), sample(), sample()};
  variants[1].maxInText = " 7";
  variants[1].bbsName = "Odd; name ";
  variants[2].beforeWanted = true;
  variants[2].beforeText = "sub!";
  variants[3].envWanted = true;
  variants[3].dropPath.clear();
  variants[3].domainName = std::string(80, 'd');
  for (const auto& s : variants) {
    std::string bytes = setup::configText(s);
    SetupState back;
    setup::readConfigLines(back, splitLines(bytes));
    EXPECT_EQ(bytes, setup::configText(back));
    EXPECT_EQ(s.beforeWanted, back.beforeWanted);
    EXPECT_EQ(s.envWanted, back.envWanted);
    EXPECT_EQ(s.maxInText, back.maxInText);
  }
}

TEST(ReadConfig, HandEditedFileGoesByKeywordAndKeepsOtherLines) {
  SetupState s;
  s.bbsName = "left over";
  setup::readConfigLines(s, {
                                "; edited by hand",
                                "uupath /bbs/uucp/",
                                "LogFileName velmo.log",
                                "Domain   example.org   ; the board's domain",
                                "",
                                "SYSOPNAME Sam Sysop",
                                "MaxInAliases 3",
                                "BBSDir /bbs/node1/",
                                "useenv",
                            });
  EXPECT_EQ("/bbs/node1/", s.dropPath);
  EXPECT_EQ("", s.bbsName);
  EXPECT_EQ("Sam Sysop", s.sysopName);
  EXPECT_EQ("example.org", s.domainName);
  EXPECT_EQ("3", s.maxInText);
  EXPECT_EQ("/bbs/uucp/", s.aliasPath);
  EXPECT_FALSE(s.beforeWanted);
  EXPECT_TRUE(s.envWanted);
  EXPECT_EQ(
      "BBSDir              /bbs/node1/\r\n"
      "SystemName          \r\n"
      "SysOpName           Sam Sysop\r\n"
      "Domain              example.org   ; the board's domain\r\n"
      "MaxInAliases        3\r\n"
      "UUPath              /bbs/uucp/\r\n"
      "USEENV              DO IT! ; Delete entire line to remove this\r\n"
      "; edited by hand\r\n"
      "LogFileName velmo.log\r\n"
      "\r\n",
      setup::configText(s));

  // A changed value drops the old comment that went with it.
  s.domainName = "example.net";
  EXPECT_NE(std::string::npos, setup::configText(s).find("Domain              example.net\r\n"));
}

TEST(ReadConfig, LaterDuplicateWinsAndBeforeNameTurnsThePrefixOn) {
  SetupState s;
  setup::readConfigLines(s, {"BBSDir /a/", "UUPath /x/", "BeforeName", "UUPath /y/"});
  EXPECT_EQ("/y/", s.aliasPath);
  EXPECT_TRUE(s.beforeWanted);
  EXPECT_EQ("", s.beforeText);
  EXPECT_TRUE(s.keptLines.empty());

  // The door takes the drop-file location from whichever of BBSDir and
  // USEENV comes later; the answers say the same.
  setup::readConfigLines(s, {"USEENV", "BBSDir /a/"});
  EXPECT_FALSE(s.envWanted);
  setup::readConfigLines(s, {"BBSDir /a/", "USEENV", "Domain x"});
  EXPECT_TRUE(s.envWanted);
}

TEST(ReadConfig, OlderLayoutIsReadByPosition) {
  std::vector<std::string> lines = {"bbs setup 1.0", "C:\\PCB\\",   "Old Board", "Pat Elmore",
                                    "unused",        "unused too", "old.example", "4",
                                    "C:\\PCB\\UUCP\\", "after"};
  EXPECT_FALSE(setup::isKeywordLayout(lines));
  SetupState s;
  s.beforeWanted = s.envWanted = true;
  setup::readConfigLines(s, lines);
  EXPECT_EQ("C:\\PCB\\", s.dropPath);
  EXPECT_EQ("Old Board", s.bbsName);
  EXPECT_EQ("Pat Elmore", s.sysopName);
  EXPECT_EQ("old.example", s.domainName);
  EXPECT_EQ("4", s.maxInText);
  EXPECT_EQ("C:\\PCB\\UUCP\\", s.aliasPath);
  EXPECT_FALSE(s.beforeWanted);
  EXPECT_FALSE(s.envWanted);
  EXPECT_TRUE(s.keptLines.empty());

  // Missing lines give empty values, not garbage.
  setup::readConfigLines(s, {"x", "/only/drop/"});
  EXPECT_EQ("/only/drop/", s.dropPath);
  EXPECT_EQ("", s.aliasPath);
}

TEST(ReadConfig, LayoutIsKnownByTheFirstLine) {
  struct Case {
    std::string first;
    bool keyword;
  } cases[] = {
      {"BBSDir              /bbs/", true}, {"BB", true},           {"Domain x", true},
      {"; comment", true},                 {"logfilename x", true}, {"bbs", false},
      {" BBSDir x", true},                 {"C:\\PCB\\", false},    {"The Board", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.keyword, setup::isKeywordLayout({c.first, "more"})) << c.first;
}

TEST(LeadingNumber, ReadsLikeTheDoor) {
  struct Case {
    std::string text;
    int number;
  } cases[] = {{"5", 5},   {" 7", 7}, {"+7", 7},  {"7x", 7}, {"0", 0},
               {"11", 11}, {"-3", -3}, {"abc", 0}, {"", 0},  {"\t10", 10},
               // Large numbers stay large, as in the door: nothing wraps.
               {"65537", 65537}, {"70000", 70000}, {"99999999999", INT_MAX},
               {"-99999999999", INT_MIN}, {"\r\n 3", 3}};
  for (const auto& c : cases) EXPECT_EQ(c.number, setup::leadingNumber(c.text)) << c.text;
}

TEST(MaxInAccepted, TakesOneToTenAndRefusesEveryLargerNumber) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {{"1", true},      {"10", true},      {" 5", true},          {"+7", true},
               {"7x", true},     {"0", false},      {"11", false},         {"-3", false},
               {"", false},      {"abc", false},    {"65537", false},      {"65546", false},
               {"70000", false}, {"4294967297", false}, {"99999999999", false}};
  for (const auto& c : cases) EXPECT_EQ(c.accepted, setup::maxInAccepted(c.text)) << c.text;
}

}  // namespace
