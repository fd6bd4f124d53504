#include "kit/config/config_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/harness/process.h"

namespace {

static_assert(sizeof("Domain  tail.example.com") - 1 + 20 == 44);

using Lines = std::vector<std::pair<std::string, std::string>>;

// Reads `content` as a configuration file and records what the door's
// keyword handler was given.
struct Reading {
  kit::KitSettings s;
  Lines handed;
  int rc = -1;
};

Reading readText(const std::string& content) {
  harness::TempDir dir;
  dir.write("velmo.cfg", content);
  Reading r;
  r.s.configFileName = dir.file("velmo.cfg");
  r.s.keywordHandler = [&r](const std::string& k, const std::string& v) { r.handed.emplace_back(k, v); };
  r.rc = kit::readConfiguration(r.s);
  // The handler refers to this Reading; a copy must not call into the old one.
  r.s.keywordHandler = nullptr;
  return r;
}

struct GrammarCase {
  const char* name;
  std::string file;
  Lines handed;
};

class Grammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(Grammar, HandsTheDoorKeywordAndValue) {
  const GrammarCase& c = GetParam();
  Reading r = readText(c.file);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.handed, c.handed);
}

// A 300-character line: its last 44 characters are a line of their own.
const std::string kTail44 = "Domain  tail.example.com" + std::string(20, ' ');
const std::string k300 = std::string(256, 'x') + kTail44;

INSTANTIATE_TEST_SUITE_P(
    Lines, Grammar,
    ::testing::Values(
        GrammarCase{"ValueWithCommentAndBlanks", "Domain    yourbbs.com   ; the board's domain\r\n",
                    {{"DOMAIN", "yourbbs.com"}}},
        GrammarCase{"AnyCaseReachesUpperCased", "DOMAIN a\ndomain b\r\nDomain c\n",
                    {{"DOMAIN", "a"}, {"DOMAIN", "b"}, {"DOMAIN", "c"}}},
        GrammarCase{"EqualsSignIsPartOfKeyword", "Domain=yourbbs.com\n", {{"DOMAIN=YOURBBS.COM", ""}}},
        GrammarCase{"TabSeparates", "UUPath\t\t/bbs/uucp/\t\n", {{"UUPATH", "/bbs/uucp/"}}},
        GrammarCase{"InnerBlanksKeptTrailingLost", "SysOpName Pat  Elmore \n", {{"SYSOPNAME", "Pat  Elmore"}}},
        GrammarCase{"KeywordAlone", "  Domain\nLocalMode", {{"DOMAIN", ""}, {"LOCALMODE", ""}}},
        GrammarCase{"BlankAndCommentLinesSkipped", "\n   \n\t\n; only a comment\r\n  ;x\n", {}},
        GrammarCase{"CarriageReturnCutsTheLine", "Domain a\rb c\n", {{"DOMAIN", "a"}}},
        GrammarCase{"KeywordKeepsFirst32", std::string(40, 'k') + " v\n", {{std::string(32, 'K'), "v"}}},
        GrammarCase{"OnlyAtoZUpperCased", "\xe4kw\xe9_1 V\n", {{"\xe4KW\xe9_1", "V"}}},
        GrammarCase{"LongLineReadInPieces", k300 + "\n",
                    {{std::string(32, 'X'), ""}, {"DOMAIN", "tail.example.com"}}},
        GrammarCase{"CtrlZEndsTheText", "Domain a\n\x1aUUPath b\n", {{"DOMAIN", "a"}}},
        GrammarCase{"NoFinalLineEnd", "Domain a\nUUPath b", {{"DOMAIN", "a"}, {"UUPATH", "b"}}}),
    [](const ::testing::TestParamInfo<GrammarCase>& i) { return std::string(i.param.name); });

TEST(ReadConfiguration, MissingFileIsNoErrorAndChangesNothing) {
  harness::TempDir dir;
  kit::KitSettings s;
  s.configFileName = dir.file("nothere.cfg");
  int calls = 0;
  s.keywordHandler = [&calls](const std::string&, const std::string&) { ++calls; };
  EXPECT_EQ(kit::readConfiguration(s), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(s.node, 1);
  EXPECT_TRUE(s.bbsDir.empty());
}

}  // namespace
