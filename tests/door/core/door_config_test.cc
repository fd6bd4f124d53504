// The door's configuration: keywords, presets, checks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "door/alias/name_rules.h"
#include "door/core/door_state.h"
#include "door/core/door_config.h"
#include "door/mail/mail_maps.h"
#include "kit/config/config_reader.h"
#include "kit/door_kit.h"
#include "platform/ascii.h"
#include "tests/harness/process.h"

using namespace velmo;

namespace {

// One keyword line through the handler, starting from the start-up presets.
struct KeywordCase {
  const char* keyword;
  const char* value;
  // The state expected after the line, not just the field it sets. Fields the keyword does not
  // touch keep their presets: 5, "none", "none" and empty.
  int maxInAliases;
  const char* domain;
  const char* uuPath;
  const char* beforeName;
};

// Numbers are read from the front and held between 0 and 10: "7x" gives 7, "11" gives 10, "-2" and
// "abc" give 0. Rows that expect all the presets, such as DOMAINX and MAXINALIAS, show that a
// keyword must match in full.
TEST(HandleConfigKeyword, StoresEachOfTheDoorsKeywords) {
  const KeywordCase cases[] = {
      {"MAXINALIASES", "7", 7, "none", "none", ""},
      {"MAXINALIASES", "abc", 0, "none", "none", ""},
      {"MAXINALIASES", "7x", 7, "none", "none", ""},
      {"MAXINALIASES", "  +3", 3, "none", "none", ""},
      {"MAXINALIASES", "10", 10, "none", "none", ""},
      {"MAXINALIASES", "11", 10, "none", "none", ""},
      {"MAXINALIASES", "-2", 0, "none", "none", ""},
      // Over ten is ten however large: no number wraps round to a small one.
      {"MAXINALIASES", "65537", 10, "none", "none", ""},
      {"MAXINALIASES", "70000", 10, "none", "none", ""},
      {"MAXINALIASES", "32768", 10, "none", "none", ""},
      {"MAXINALIASES", "99999999999", 10, "none", "none", ""},
      {"MAXINALIASES", "4294967297", 10, "none", "none", ""},
      {"MAXINALIASES", "-65535", 0, "none", "none", ""},
      {"MAXINALIASES", "-99999999999", 0, "none", "none", ""},
      {"MAXINALIASES", "", 0, "none", "none", ""},
      {"DOMAIN", "yourbbs.com", 5, "yourbbs.com", "none", ""},
      {"DOMAIN", "None", 5, "None", "none", ""},
      {"DOMAIN", "", 5, "", "none", ""},
      {"UUPATH", "/pcb/uucp/", 5, "none", "/pcb/uucp/", ""},
      {"BEFORENAME", "mail.", 5, "none", "none", "mail."},
      {"BEFORENAME", "", 5, "none", "none", ""},
      {"SYSTEMNAME", "Other", 5, "none", "none", ""},
      {"DOMAINX", "x.com", 5, "none", "none", ""},
      {"MAXINALIAS", "9", 5, "none", "none", ""},
  };
  for (const KeywordCase& c : cases) {
    DoorConfig door;
    kit::Config config;
    handleConfigKeyword(door, c.keyword, c.value, config);
    // The kit's config must still equal a fresh one, since none of the rows holds USEENV.
    EXPECT_EQ(config, kit::Config{}) << "only USEENV stands for a kit setting";
    SCOPED_TRACE(std::string(c.keyword) + " " + c.value);
    EXPECT_EQ(c.maxInAliases, door.maxInAliases);
    EXPECT_EQ(c.domain, door.domain);
    EXPECT_EQ(c.uuPath, door.uuPath);
    EXPECT_EQ(c.beforeName, door.beforeName);
  }
}

// BoardName names the board the main screen's Q returns to; without it, or
// with an empty value, the screen keeps PCBoard.
TEST(HandleConfigKeyword, BoardNameIsTheBoardsNameOrPCBoard) {
  // One character more than the 39 that are kept, so the cut shows.
  const std::string forty(40, 'n');
  struct Case {
    // The lines of a row go in order into the same DoorConfig. The last value that is not empty
    // wins: "WWIV" and then "" leaves "WWIV", not the preset.
    std::vector<std::pair<const char*, std::string>> lines;
    std::string boardName;
  } cases[] = {
      {{}, "PCBoard"},
      {{{"BOARDNAME", "Synchronet"}}, "Synchronet"},
      {{{"boardname", "Mystic BBS"}}, "Mystic BBS"},
      {{{"BoardName", ""}}, "PCBoard"},
      {{{"BoardName", "WWIV"}, {"BoardName", "ENiGMA"}}, "ENiGMA"},
      {{{"BoardName", "WWIV"}, {"BoardName", ""}}, "WWIV"},
      // The registry's Name rule: the first 39 characters.
      {{{"BoardName", forty}}, std::string(39, 'n')},
      {{{"SystemName", "The Test BBS"}}, "PCBoard"},
  };
  for (const Case& c : cases) {
    DoorConfig door;
    kit::Config config;
    for (const auto& [keyword, value] : c.lines) handleConfigKeyword(door, keyword, value, config);
    EXPECT_EQ(c.boardName, door.boardName) << c.lines.size();
    EXPECT_EQ(config, kit::Config{});
  }
}

// The registry gives each keyword to one reader: the door's handler takes
// only the door's, the mail tables only theirs, and neither the kit's.
TEST(HandleConfigKeyword, TakesOnlyTheRegistrysDoorKeywords) {
  // Walking the registry itself means a keyword added there is checked here without a new row.
  for (const kit::Keyword& k : kit::keywords()) {
    DoorConfig door;
    kit::Config config;
    // The door's handler gets the keyword in capitals, the mail tables get it as the registry
    // spells it. The value "7" serves as a number and as text, and differs from the text presets
    // compared below.
    handleConfigKeyword(door, platform::uppered(k.name), "7", config);
    MailMapSettings mail;
    const bool mailTook = mailMapKeyword(mail, std::string(k.name), "7");
    // The handler's result is not looked at, so a keyword counts as taken when a field has left
    // its preset or one of the flags is set.
    const bool doorTook = door.maxInGiven || door.domain != kNone || door.uuPath != kNone ||
                          !door.beforeName.empty() || door.useEnv || door.boardName != kDefaultBoardName;
    // Equality checks both directions: a door keyword must change something, and a keyword of
    // another reader must change nothing.
    EXPECT_EQ(k.reader == kit::KeywordReader::Door, doorTook) << k.name;
    EXPECT_EQ(k.reader == kit::KeywordReader::Mail, mailTook) << k.name;
  }
}

// The mail tables judge BeforeName by the registry's prefix rule; it must
// say what the alias name rule says of the prefix followed by a name.
TEST(DoorKeywords, PrefixRuleAgreesWithTheNameRule) {
  // Twelve characters: letters of both cases, a digit, and a mix of punctuation and a blank.
  const std::string letters = "aZ0.-_+!@ ;'";
  std::vector<std::string> texts{""};
  // Builds every text of up to three of these characters. Each round extends only the texts of the
  // round before, those from "from" up to "to": the empty text gives 12, those give 144, and those
  // give 1728. Indexes are used because push_back may move the vector's storage.
  for (std::size_t from = 0, length = 0; length < 3; ++length) {
    const std::size_t to = texts.size();
    for (std::size_t i = from; i < to; ++i)
      for (char c : letters) texts.push_back(texts[i] + c);
    from = to;
  }
  ASSERT_EQ(1u + 12u + 144u + 1728u, texts.size());
  // The added "x" stands for the name that follows a prefix. The text is lowered for the name rule
  // but not for usablePrefix, so the latter must judge "Z" just as it judges "z".
  for (const std::string& text : texts)
    EXPECT_EQ(aliasNameFault(platform::lowered(text) + "x") == NameFault::None, kit::usablePrefix(text))
        << "\"" << text << "\"";
}

// The domain is one character over the 80 that configurationProblem lets pass. If the handler cut
// values to fit, that check could never see that one was too long.
TEST(HandleConfigKeyword, LongValuesAreKeptWholeForStartUpToJudge) {
  DoorConfig door;
  const std::string path = "/srv/boards/example/with/a/rather/long/path/that/dos/never/had/room/for/uucp/";
  const std::string domain(81, 'd');
  kit::Config config;
  handleConfigKeyword(door, "UUPATH", path, config);
  handleConfigKeyword(door, "DOMAIN", domain, config);
  EXPECT_EQ(path, door.uuPath);
  EXPECT_EQ(domain, door.domain);
}

// The word "none" in either field stops the start, while empty values do not. The BEFORENAME rows
// sit on both sides of the limit: 50 characters pass and 51 are reported.
TEST(DoorConfiguration, PresetsChecksAndDerivedPaths) {
  struct Case {
    const char* domain;
    const char* uuPath;
    std::size_t beforeNameLength;
    const char* problem;  // empty: the door starts
  } cases[] = {
      {"yourbbs.com", "/pcb/uucp/", 0, ""},
      {"none", "/pcb/uucp/", 0, "\n\rConfiguration file D.CFG not found or not complete!! Exiting.\a\a"},
      {"yourbbs.com", "none", 0, "\n\rConfiguration file D.CFG not found or not complete!! Exiting.\a\a"},
      {"", "", 0, ""},
      {"yourbbs.com", "/u/", 50, ""},
      {"yourbbs.com", "/u/", 51, "\n\rConfiguration file D.CFG: BEFORENAME is longer than 50 characters. Exiting."},
  };
  for (const Case& c : cases) {
    DoorConfig config;
    config.configName = "D.CFG";
    config.domain = c.domain;
    config.uuPath = c.uuPath;
    config.beforeName.assign(c.beforeNameLength, 'b');
    EXPECT_EQ(c.problem, configurationProblem(config)) << c.domain << " " << c.uuPath;
  }
  // A config nobody has filled shows the presets.
  DoorConfig config;
  EXPECT_EQ(5, config.maxInAliases);
  EXPECT_EQ(kNone, config.domain);
  EXPECT_EQ(kNone, config.uuPath);
  config.domain = std::string(81, 'd');
  config.uuPath = "/u/";
  // configName was left empty here, hence nothing stands between "file" and the colon.
  EXPECT_EQ("\n\rConfiguration file : DOMAIN is longer than 80 characters. Exiting.", configurationProblem(config));
  // UUPATH is a prefix as typed: no "/" is put in.
  config.uuPath = "/pcb/uucp";
  EXPECT_EQ("/pcb/uucpALIAS.IN", aliasInPath(config));
  EXPECT_EQ("/pcb/uucpALIAS.OUT", aliasOutPath(config));
}

// Reads a whole configuration file through the kit's reader with the door's
// handler, as the kit's start does.
class ConfigFile : public ::testing::Test {
 protected:
  void read(const std::string& content) {
    dir.write("DOOR.CFG", content);
    // Presets are put back before each read, so a test can read several files without one showing
    // through in the next.
    door = DoorConfig{};
    // The handler fills the member "door", while the kit's own settings come back in the returned
    // file.
    kit::ConfigFile file = kit::readConfiguration(dir.file("DOOR.CFG"), keywordHandlerFor(door));
    ASSERT_TRUE(file.found);
    config = file.config;
  }
  harness::TempDir dir;
  DoorConfig door;
  kit::Config config;
};

// USEENV joins PCBDRIVE and PCBDIR as they stand, "/bbs" and "/node1/" giving "/bbs/node1/". It
// sets the same field as BBSDir, so the order of the lines decides. Text after the keyword does
// not matter.
TEST_F(ConfigFile, UseEnvAndBbsDirLaterOneWins) {
  ::setenv("PCBDRIVE", "/bbs", 1);
  ::setenv("PCBDIR", "/node1/", 1);
  struct Case {
    const char* file;
    const char* bbsDir;
  } cases[] = {
      {"BBSDir   /written/\r\nUSEENV   DO IT! ; Delete entire line to remove this\r\n", "/bbs/node1/"},
      {"USEENV   DO IT!\r\nBBSDir   /written/\r\n", "/written/"},
      {"useenv\r\n", "/bbs/node1/"},
  };
  for (const auto& c : cases) {
    read(c.file);
    EXPECT_EQ(c.bbsDir, config.bbsDir) << c.file;
  }
}

// The environment belongs to the whole process and outlives a test, so both variables are set or
// unset before each read that depends on them.
TEST_F(ConfigFile, UseEnvWithAVariableUnsetTakesItAsEmpty) {
  ::setenv("PCBDRIVE", "/bbs", 1);
  ::unsetenv("PCBDIR");
  // "/bbs" joined to nothing still replaces the directory written on the line before.
  read("BBSDir /written/\nUSEENV\n");
  EXPECT_EQ("/bbs", config.bbsDir);
  ::unsetenv("PCBDRIVE");
  ::setenv("PCBDIR", "/node2/", 1);
  read("BBSDir /written/\nUSEENV\n");
  EXPECT_EQ("/node2/", config.bbsDir);
}

// The keywords come in mixed case and padded with blanks, and the remark after the semicolon must
// not end up in the domain.
TEST_F(ConfigFile, AFileWrittenBySetupFillsTheDoorsFields) {
  read("BBSDir              /bbs/node1/\r\n"
       "SystemName          The Example BBS\r\n"
       "SysOpName           Sam Sysop\r\n"
       "Domain              example.org   ; the board's domain\r\n"
       "MaxInAliases        3\r\n"
       "UUPath              /pcb/uucp/\r\n"
       "BeforeName          bbs.\r\n");
  EXPECT_EQ("example.org", door.domain);
  EXPECT_EQ(3, door.maxInAliases);
  EXPECT_EQ("/pcb/uucp/", door.uuPath);
  EXPECT_EQ("bbs.", door.beforeName);
  EXPECT_EQ("/bbs/node1/", config.bbsDir);
}

TEST_F(ConfigFile, LaterLineWinsAndLookalikesSetNothing) {
  // A keyword may be in small letters, follow a tab and be parted from its value by a tab.
  // "Domain=yourbbs.com" has no blank between keyword and value.
  read("UUPATH /first/\nuupath /second/\nDomain=yourbbs.com\n\tdomain\tx.org\n");
  EXPECT_EQ("/second/", door.uuPath);
  EXPECT_EQ("x.org", door.domain);
}

}  // namespace
