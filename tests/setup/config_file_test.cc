#include "setup/config_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>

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
  s.maxInText = std::string("5");  // (GCC 12 -O3 warns falsely of assign(const char*) here)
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
  // Every line stays where it stood; ours are rewritten in our layout.
  EXPECT_EQ(
      "; edited by hand\r\n"
      "UUPath              /bbs/uucp/\r\n"
      "LogFileName velmo.log\r\n"
      "Domain              example.org   ; the board's domain\r\n"
      "\r\n"
      "SysOpName           Sam Sysop\r\n"
      "MaxInAliases        3\r\n"
      "BBSDir              /bbs/node1/\r\n"
      "USEENV              DO IT! ; Delete entire line to remove this\r\n"
      "SystemName          \r\n",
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
  // Only the line the door takes is written again, where it stood.
  EXPECT_EQ(
      "BBSDir              /a/\r\n"
      "BeforeName          \r\n"
      "UUPath              /y/\r\n"
      "SystemName          \r\n"
      "SysOpName           \r\n"
      "Domain              \r\n"
      "MaxInAliases        \r\n",
      setup::configText(s));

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
  // Saved in the keyword layout, with nothing of the old lines but values.
  EXPECT_TRUE(s.fileLines.empty());
  EXPECT_EQ(
      "BBSDir              C:\\PCB\\\r\n"
      "SystemName          Old Board\r\n"
      "SysOpName           Pat Elmore\r\n"
      "Domain              old.example\r\n"
      "MaxInAliases        4\r\n"
      "UUPath              C:\\PCB\\UUCP\\\r\n",
      setup::configText(s));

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
      // Every keyword any of the programs reads, the kit's for Linux and
      // the mail tables' too, and a blank first line.
      {"Transport stdio", true},           {"TELNET", true},        {"PostfixMaps /x/", true},
      {"postmapcommand postmap", true},    {"UseEnv", true},        {"", true},
      {"  \t", true},                      {"Node 5 BBS", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.keyword, setup::isKeywordLayout({c.first, "more"})) << c.first;
}

// BoardName is the door's and not one of velmoset's questions: a file that
// names its board keeps that line as the sysop wrote it through any change of
// the answers, a file without it gets none, and a hand-written file that
// starts with it is still read by keyword (by position it would be
// overwritten).
TEST(ConfigText, BoardNameIsWrittenOnlyWhenTheFileSetsIt) {
  const std::string named = "boardname   Synchronet  ; the board's own name";
  struct Case {
    std::vector<std::string> lines;
    bool named;
  } cases[] = {
      {{named, "Domain x.org"}, true},
      {{"Domain x.org", named, "UUPath /bbs/uucp/"}, true},
      {{"Domain x.org", "UUPath /bbs/uucp/"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? std::string("new file") : c.lines.front());
    SetupState s;
    setup::readConfigLines(s, c.lines);
    if (!c.lines.empty()) {
      EXPECT_EQ("x.org", s.domainName) << "read by keyword";
    }
    s.domainName = "yourbbs.com";
    s.maxInText = std::string("7");
    const std::string bytes = setup::configText(s);
    const std::vector<std::string> written = splitLines(bytes);
    EXPECT_EQ(c.named ? 1 : 0, std::count(written.begin(), written.end(), named)) << bytes;
    EXPECT_EQ(c.named ? 1u : 0u, [&] {
      std::size_t n = 0;
      for (const std::string& l : written) n += setup::splitConfigLine(l).keyword == "BOARDNAME";
      return n;
    }()) << bytes;
    // And round again: the same bytes.
    SetupState back;
    setup::readConfigLines(back, written);
    EXPECT_EQ(bytes, setup::configText(back));
  }
}

// A board set up by hand for Linux: its first keyword is one of the kit's
// for Linux, and it has the mail tables' keywords. Opening and saving it
// must change nothing but the layout of velmoset's own lines.
TEST(ReadConfig, HandWrittenFileStartingWithTransportKeepsEveryLine) {
  const std::vector<std::string> lines = {
      "Transport stdio",
      "Telnet",
      "BBSDir /sbbs/node1/",
      "SystemName Node 5 BBS",
      "SysopName Pat Elmore ; the sysop",
      "Domain yourbbs.com",
      "MaxInAliases 5",
      "UUPath /bbs/uucp/",
      "PostfixMaps /etc/postfix/bbs/",
      "PostmapCommand /usr/sbin/postmap -c /etc/board",
      "InactivityTimeout 600",
      "; the end",
  };
  SetupState s;
  setup::readConfigLines(s, lines);
  EXPECT_EQ("/sbbs/node1/", s.dropPath);
  EXPECT_EQ("Node 5 BBS", s.bbsName);
  EXPECT_EQ("Pat Elmore", s.sysopName);
  EXPECT_EQ("yourbbs.com", s.domainName);
  EXPECT_EQ("5", s.maxInText);
  EXPECT_EQ("/bbs/uucp/", s.aliasPath);
  EXPECT_TRUE(setup::maxInAccepted(s.maxInText));
  const std::string written = setup::configText(s);
  EXPECT_EQ(
      "Transport stdio\r\n"
      "Telnet\r\n"
      "BBSDir              /sbbs/node1/\r\n"
      "SystemName          Node 5 BBS\r\n"
      "SysOpName           Pat Elmore ; the sysop\r\n"
      "Domain              yourbbs.com\r\n"
      "MaxInAliases        5\r\n"
      "UUPath              /bbs/uucp/\r\n"
      "PostfixMaps /etc/postfix/bbs/\r\n"
      "PostmapCommand /usr/sbin/postmap -c /etc/board\r\n"
      "InactivityTimeout 600\r\n"
      "; the end\r\n",
      written);
  // A second round changes nothing more.
  SetupState again;
  setup::readConfigLines(again, splitLines(written));
  EXPECT_EQ(written, setup::configText(again));
}

// Whatever the first line, a file whose lines read as keyword lines is a
// keyword file; a value file keeps its layout even with a board name that
// reads as one.
TEST(ReadConfig, LaterKeywordLinesMakeAKeywordFile) {
  struct Case {
    std::vector<std::string> lines;
    bool keyword;
  } cases[] = {
      {{"Tranport stdio", "BBSDir /a/", "Domain x.org"}, true},
      {{"SomeLaterKeyword 1", "UUPath /u/", "USEENV"}, true},
      {{"SomeLaterKeyword 1", "LocalMode", "Telnet"}, true},
      {{"bbs setup 1.0", "C:\\PCB\\", "Node 5 BBS", "Pat Elmore", "", "", "a.example", "5", "C:\\U\\"}, false},
      {{"bbs setup 1.0", "/a/", "Domain Masters", "Pat Elmore"}, false},
      // A keyword without its value is no keyword line (unless a flag).
      {{"bbs setup 1.0", "/a/", "Domain", "Node"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.keyword, setup::isKeywordLayout(c.lines)) << c.lines[0];

  SetupState s;
  setup::readConfigLines(s, cases[0].lines);
  EXPECT_EQ("x.org", s.domainName);
  EXPECT_EQ(0u, setup::configText(s).rfind("Tranport stdio\r\nBBSDir              /a/\r\nDomain              x.org\r\n", 0));
  setup::readConfigLines(s, cases[3].lines);
  EXPECT_EQ("Node 5 BBS", s.bbsName);
  EXPECT_EQ("a.example", s.domainName);
}

// Each answer goes back to the last line of its keyword, the one the door
// takes; earlier lines of the same keyword go, and so do the lines of an
// answer turned off. What the file lacked comes at the end.
TEST(ConfigText, AnswersReplaceTheirLinesInPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::function<void(SetupState&)> change;
    std::string written;
  } cases[] = {
      {"a duplicate goes, the later line takes the answer",
       {"UUPath /x/", "; keep", "UUPath /y/ ; second", "BBSDir /a/", "SystemName S", "SysOpName P",
        "Domain d.org", "MaxInAliases 2"},
       [](SetupState&) {},
       "; keep\r\nUUPath              /y/ ; second\r\nBBSDir              /a/\r\n"
       "SystemName          S\r\nSysOpName           P\r\nDomain              d.org\r\n"
       "MaxInAliases        2\r\n"},
      {"a changed answer loses the old comment and keeps its place",
       {"LogFileName /l", "Domain a.org ; old", "Node 2"},
       [](SetupState& s) { s.domainName = "b.org"; },
       "LogFileName /l\r\nDomain              b.org\r\nNode 2\r\n"
       "BBSDir              \r\nSystemName          \r\nSysOpName           \r\n"
       "MaxInAliases        \r\nUUPath              \r\n"},
      {"H answered N takes every BeforeName line out",
       {"BeforeName a.", "Node 1", "BeforeName b."},
       [](SetupState& s) { s.beforeWanted = false; },
       "Node 1\r\nBBSDir              \r\nSystemName          \r\nSysOpName           \r\n"
       "Domain              \r\nMaxInAliases        \r\nUUPath              \r\n"},
      {"I answered N takes every USEENV line out",
       {"BBSDir /a/", "useenv", "Node 1"},
       [](SetupState& s) { s.envWanted = false; },
       "BBSDir              /a/\r\nNode 1\r\nSystemName          \r\nSysOpName           \r\n"
       "Domain              \r\nMaxInAliases        \r\nUUPath              \r\n"},
      {"I answered Y puts USEENV after BBSDir",
       {"USEENV", "BBSDir /a/", "Node 1"},
       [](SetupState& s) { s.envWanted = true; },
       "BBSDir              /a/\r\nNode 1\r\nSystemName          \r\nSysOpName           \r\n"
       "Domain              \r\nMaxInAliases        \r\nUUPath              \r\n"
       "USEENV              DO IT! ; Delete entire line to remove this\r\n"},
      {"a USEENV with no BBSDir line moves behind the new one",
       {"USEENV", "Node 1"},
       [](SetupState&) {},
       "Node 1\r\nBBSDir              \r\nSystemName          \r\nSysOpName           \r\n"
       "Domain              \r\nMaxInAliases        \r\nUUPath              \r\n"
       "USEENV              DO IT! ; Delete entire line to remove this\r\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetupState s;
    setup::readConfigLines(s, c.lines);
    c.change(s);
    EXPECT_EQ(c.written, setup::configText(s));
  }
}

// Any mix of lines: what the utility writes keeps every line it does not ask
// about, in order and unchanged, reads back as a keyword file with the same
// answers, and is written again byte for byte.
TEST(ConfigText, EveryOtherLineSurvivesAnyMixOfLines) {
  const std::vector<std::string> ours = {
      "BBSDir /a/",    "bbsdir   /b/ ; node", "SystemName Node 5 BBS", "SYSOPNAME Pat",
      "Domain x.org",  "Domain",              "MaxInAliases 7",        "MaxInAliases         3",
      "UUPath /u/",    "BeforeName mail.",    "BeforeName",            "USEENV",
      "useenv DO IT!",
  };
  const std::vector<std::string> others = {
      "",           "   ",         "; comment",   "Transport stdio", "Telnet",
      "PostfixMaps /m/", "PostmapCommand postmap -c /x", "InactivityTimeout 600",
      "Node 5 BBS", "garbage text", "Domain=x",  "SomeLaterKeyword 1", "\tLogFileName  /l ; log",
  };
  std::mt19937 random(20260101);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> lines;
    std::vector<std::string> kept;
    // A keyword file by its first line; the rest in any order.
    lines.push_back(round % 2 ? pick(ours) : "; first");
    if (round % 2 == 0) kept.push_back(lines.back());
    const int count = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; i < count; ++i) {
      if (std::uniform_int_distribution<int>(0, 1)(random)) {
        lines.push_back(pick(ours));
      } else {
        lines.push_back(pick(others));
        kept.push_back(lines.back());
      }
    }
    SCOPED_TRACE(::testing::PrintToString(lines));
    SetupState s;
    setup::readConfigLines(s, lines);
    ASSERT_TRUE(setup::isKeywordLayout(lines));
    const std::string written = setup::configText(s);
    const std::vector<std::string> back = splitLines(written);
    // The other lines, in their order.
    std::size_t next = 0;
    for (const std::string& line : back)
      if (next < kept.size() && line == kept[next]) ++next;
    ASSERT_EQ(kept.size(), next) << written;
    ASSERT_TRUE(setup::isKeywordLayout(back)) << written;
    SetupState again;
    setup::readConfigLines(again, back);
    EXPECT_EQ(s.dropPath, again.dropPath);
    EXPECT_EQ(s.bbsName, again.bbsName);
    EXPECT_EQ(s.sysopName, again.sysopName);
    EXPECT_EQ(s.domainName, again.domainName);
    EXPECT_EQ(s.maxInText, again.maxInText);
    EXPECT_EQ(s.aliasPath, again.aliasPath);
    EXPECT_EQ(s.beforeWanted, again.beforeWanted);
    EXPECT_EQ(s.beforeText, again.beforeText);
    EXPECT_EQ(s.envWanted, again.envWanted);
    ASSERT_EQ(written, setup::configText(again));
  }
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
