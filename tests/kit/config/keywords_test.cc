// The keyword registry: one row a keyword, found in any case, and the value
// rules' checks.
#include "kit/config/keywords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kit/config/config_reader.h"
#include "platform/ascii.h"

namespace {

using kit::KeywordId;
using kit::KeywordReader;
using kit::ValueRule;
using kit::ValueVerdict;

// Walks the registry once, looking each row up by its own name and counting rows per reader, so a
// row added, lost or moved to another reader changes a total.
TEST(KeywordRegistry, ListsEveryKeywordOnceWithItsReader) {
  // Holds the names in capitals, so two rows whose names differ only in letter case count as a
  // duplicate.
  std::set<std::string> names;
  int kit = 0, door = 0, mail = 0;
  for (const kit::Keyword& k : kit::keywords()) {
    EXPECT_TRUE(names.insert(platform::uppered(k.name)).second) << k.name << " is listed twice";
    // Found by its own name in any case, as the kit's reader hands it on.
    EXPECT_EQ(&k, kit::findKeyword(k.name)) << k.name;
    // Addresses are compared, not contents: the lookup must hand back the row of the table itself,
    // and the loop has to take k by reference for that to hold.
    EXPECT_EQ(&k, kit::findKeyword(platform::uppered(k.name))) << k.name;
    EXPECT_EQ(&k, kit::findKeyword(platform::lowered(k.name))) << k.name;
    kit += k.reader == KeywordReader::Kit;
    door += k.reader == KeywordReader::Door;
    mail += k.reader == KeywordReader::Mail;
  }
  // The totals are written out by hand, 49 + 6 + 5 = 60 rows, so adding or removing a row means a
  // change here.
  EXPECT_EQ(49, kit);
  EXPECT_EQ(6, door);
  EXPECT_EQ(5, mail);
  // Every id has its row, up to the last one.
  for (int i = 0; i <= static_cast<int>(KeywordId::SynchronetDir); ++i) {
    // The loop counts plain integers, so it needs the ids to run from 0 without gaps and
    // SynchronetDir to stay the last one; an id added after it would go unchecked.
    const auto id = static_cast<KeywordId>(i);
    EXPECT_EQ(id, kit::keywordOf(id).id) << i;
  }
  // A lookup needs the whole name: Domai is one letter short, Domainx one too long, and Domain=x
  // still has its value attached.
  for (const char* unknown : {"", "Domainx", "Domai", "Domain=x", "PostfixMap", "BB", "Node5"})
    EXPECT_EQ(nullptr, kit::findKeyword(unknown)) << unknown;
}

TEST(KeywordRegistry, RowsGiveTheRulesTheReadersApply) {
  struct Case {
    const char* name;
    KeywordId id;
    KeywordReader reader;
    ValueRule rule;
    // Tells apart rows of one family: FridayPagingHours has 5 and PopupMenuHighKeyColour 13, while
    // the other rows listed here have 0.
    int index;
  } cases[] = {
      {"TRANSPORT", KeywordId::Transport, KeywordReader::Kit, ValueRule::TransportChoice, 0},
      {"telnet", KeywordId::Telnet, KeywordReader::Kit, ValueRule::Flag, 0},
      {"SysOpName", KeywordId::SysopName, KeywordReader::Kit, ValueRule::Name, 0},
      {"SystemName", KeywordId::SystemName, KeywordReader::Kit, ValueRule::Name, 0},
      {"FridayPagingHours", KeywordId::PagingHours, KeywordReader::Kit, ValueRule::TimeRange, 5},
      {"PopupMenuHighKeyColour", KeywordId::Colour, KeywordReader::Kit, ValueRule::Colour, 13},
      {"InactivityTimeout", KeywordId::InactivityTimeout, KeywordReader::Kit, ValueRule::KitNumber, 0},
      {"MAXINALIASES", KeywordId::MaxInAliases, KeywordReader::Door, ValueRule::Count, 0},
      {"Domain", KeywordId::Domain, KeywordReader::Door, ValueRule::Domain, 0},
      {"uupath", KeywordId::UuPath, KeywordReader::Door, ValueRule::Path, 0},
      {"BeforeName", KeywordId::BeforeName, KeywordReader::Door, ValueRule::Prefix, 0},
      {"USEENV", KeywordId::UseEnv, KeywordReader::Door, ValueRule::Flag, 0},
      {"BoardName", KeywordId::BoardName, KeywordReader::Door, ValueRule::Name, 0},
      {"PostfixMaps", KeywordId::PostfixMaps, KeywordReader::Mail, ValueRule::Path, 0},
      {"POSTMAPCOMMAND", KeywordId::PostmapCommand, KeywordReader::Mail, ValueRule::Command, 0},
      {"PostfixTableType", KeywordId::PostfixTableType, KeywordReader::Mail, ValueRule::TableType, 0},
      {"mailboxpath", KeywordId::MailboxPath, KeywordReader::Mail, ValueRule::MailboxForm, 0},
      {"SynchronetDir", KeywordId::SynchronetDir, KeywordReader::Mail, ValueRule::Path, 0},
  };
  for (const Case& c : cases) {
    const kit::Keyword* k = kit::findKeyword(c.name);
    // Stops the test on a missing row, since the lines below follow the pointer.
    ASSERT_NE(nullptr, k) << c.name;
    EXPECT_EQ(c.id, k->id) << c.name;
    EXPECT_EQ(c.reader, k->reader) << c.name;
    EXPECT_EQ(c.rule, k->rule) << c.name;
    EXPECT_EQ(c.index, k->index) << c.name;
  }
}

// A name over its limit is Cut, while a domain or prefix over its limit is TooLong. Count reads a
// number from the front of the text, so 7x passes as 7, while 0, 11 and abc fall outside 1 to 10.
TEST(ValueRules, JudgeValuesAsTheDoorTakesThem) {
  // 76 letters and the four characters of .com make 80, the longest domain taken; one more d in
  // front gives 81 and TooLong. The first label alone is 76 long, so no shorter limit per label
  // applies.
  const std::string d80 = std::string(76, 'd') + ".com";
  struct Case {
    ValueRule rule;
    std::string value;
    ValueVerdict verdict;
  } cases[] = {
      {ValueRule::Name, std::string(39, 'n'), ValueVerdict::Taken},
      {ValueRule::Name, std::string(40, 'n'), ValueVerdict::Cut},
      {ValueRule::Name, "", ValueVerdict::Taken},
      {ValueRule::Count, "1", ValueVerdict::Taken},
      {ValueRule::Count, " 10", ValueVerdict::Taken},
      {ValueRule::Count, "7x", ValueVerdict::Taken},
      {ValueRule::Count, "0", ValueVerdict::OutOfRange},
      {ValueRule::Count, "11", ValueVerdict::OutOfRange},
      {ValueRule::Count, "65537", ValueVerdict::OutOfRange},
      {ValueRule::Count, "abc", ValueVerdict::OutOfRange},
      {ValueRule::Domain, "yourbbs.com", ValueVerdict::Taken},
      {ValueRule::Domain, d80, ValueVerdict::Taken},
      {ValueRule::Domain, "d" + d80, ValueVerdict::TooLong},
      // Too long wins over not usable: it is what start-up refuses.
      {ValueRule::Domain, std::string(81, '!'), ValueVerdict::TooLong},
      {ValueRule::Domain, "", ValueVerdict::NotUsable},
      {ValueRule::Domain, "your bbs.com", ValueVerdict::NotUsable},
      {ValueRule::Domain, "yourbbs..com", ValueVerdict::NotUsable},
      {ValueRule::Domain, ".yourbbs.com", ValueVerdict::NotUsable},
      {ValueRule::Domain, "yourbbs.com.", ValueVerdict::NotUsable},
      {ValueRule::Domain, "user@yourbbs.com", ValueVerdict::NotUsable},
      {ValueRule::Prefix, "", ValueVerdict::Taken},
      {ValueRule::Prefix, "Mail.", ValueVerdict::Taken},
      {ValueRule::Prefix, std::string(50, 'p'), ValueVerdict::Taken},
      {ValueRule::Prefix, std::string(51, 'p'), ValueVerdict::TooLong},
      {ValueRule::Prefix, "sub!", ValueVerdict::NotUsable},
      {ValueRule::Prefix, "-f", ValueVerdict::NotUsable},
      {ValueRule::Prefix, "a..", ValueVerdict::NotUsable},
      {ValueRule::TableType, "hash", ValueVerdict::Taken},
      {ValueRule::TableType, "LMDB", ValueVerdict::Taken},
      {ValueRule::TableType, "btree", ValueVerdict::NotUsable},
      {ValueRule::TableType, "", ValueVerdict::NotUsable},
      {ValueRule::MailboxForm, "%s/", ValueVerdict::Taken},
      {ValueRule::MailboxForm, "bbs/%s", ValueVerdict::Taken},
      {ValueRule::MailboxForm, "mail", ValueVerdict::NotUsable},        // every caller one mailbox
      {ValueRule::MailboxForm, "%s/%s", ValueVerdict::NotUsable},
      {ValueRule::MailboxForm, "%d/%s", ValueVerdict::NotUsable},
      {ValueRule::MailboxForm, "/var/mail/%s", ValueVerdict::NotUsable},  // outside the base
      {ValueRule::MailboxForm, "../%s", ValueVerdict::NotUsable},
      {ValueRule::MailboxForm, "my box/%s", ValueVerdict::NotUsable},
      // Rules without a check take anything.
      {ValueRule::Text, std::string(300, '!'), ValueVerdict::Taken},
      {ValueRule::Path, "", ValueVerdict::Taken},
      {ValueRule::Flag, "FALSE", ValueVerdict::Taken},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.verdict, kit::judgeValue(c.rule, c.value)) << c.value;
  // The table above tries both sides of these limits: 39 and 40 for a name, 80 and 81 for a
  // domain, 50 and 51 for a prefix. Text answers 0, which means no limit, as its 300 characters
  // are taken.
  EXPECT_EQ(39u, kit::longestValue(ValueRule::Name));
  EXPECT_EQ(80u, kit::longestValue(ValueRule::Domain));
  EXPECT_EQ(50u, kit::longestValue(ValueRule::Prefix));
  EXPECT_EQ(0u, kit::longestValue(ValueRule::Text));
}

// countValue brings a number into 0 to 10 where judgeValue would report it: 11 is OutOfRange to
// the judge but counts as 10 here. Text without a number counts as 0.
TEST(ValueRules, CountIsHeldToNoneAndTen) {
  struct Case {
    const char* value;
    int taken;
  } cases[] = {{"5", 5},   {"0", 0},         {"10", 10},         {"11", 10},    {"-2", 0},
               {"", 0},    {"65537", 10},    {"-99999999999", 0}, {"  +3", 3},  {"99999999999", 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.taken, kit::countValue(c.value)) << c.value;
    // The same number form as the door's other integers.
    const int n = kit::doorInteger(c.value);
    // Holds doorInteger's result to the same range and expects the same answer. For 99999999999
    // this needs doorInteger to return 10 or more, and for -99999999999 0 or less, so an
    // overflowing number may not wrap round to the other side.
    EXPECT_EQ(n < 0 ? 0 : n > 10 ? 10 : n, kit::countValue(c.value)) << c.value;
  }
}

// Empty text, a dot at the end, and an underscore or plus inside pass only as a prefix; a hyphen
// in front passes only as a domain. Both refuse a dot in front, two dots in a row, blanks and the
// accented letter, whose bytes lie outside ASCII.
TEST(ValueRules, UsableDomainAndPrefix) {
  struct Case {
    const char* text;
    bool domain, prefix;
  } cases[] = {
      {"yourbbs.com", true, true},    {"Your-BBS.Example", true, true}, {"a", true, true},
      {"", false, true},              {"a.", false, true},              {".a", false, false},
      {"a..b", false, false},         {"-a", true, false},              {"+a", false, false},
      {"a_b", false, true},           {"a+b", false, true},             {"a b", false, false},
      {"sub!", false, false},         {"a@b", false, false},            {"\xC3\xA9", false, false},
      {"a;b", false, false},          {"a-", true, true},               {"9.9", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.domain, kit::usableDomain(c.text)) << c.text;
    EXPECT_EQ(c.prefix, kit::usablePrefix(c.text)) << c.text;
  }
}

}  // namespace
