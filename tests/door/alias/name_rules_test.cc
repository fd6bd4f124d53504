#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/alias/name_rules.h"
#include "door/alias/role_names.h"

using namespace velmo;

namespace {

TEST(NameRules, DefaultNameFromTheCallersName) {
  struct Case {
    std::string_view caller;
    const char* expected;
  } cases[] = {
      {"Pat Elmore", "pat.elmore"},
      {"PAT ELMORE", "pat.elmore"},
      {"Elmore, Pat", "elmore..pat"},  // a comma could split the alias line's fields
      {"Jean-Luc O'Neil", "jean-luc.o'neil"},
      {"", ""},
      // Only what an address's local part may hold reaches a file.
      {"\x8e" "bel Nu\xa4" "ez", "abel.nunez"},  // PC letters with accents: the plain letter
      {"Stra\xe1" "e \x9c" "5", "strasse.5"},
      {"root@evil.example", "rootevil.example"},
      {"pat\x1b[2j\x1b]0;owned\x07" "elmore", "pat2j0ownedelmore"},
      {"a!b%c/d\\e\"f<g>h(i)j[k]l;m:n", "abcdefghijklmn"},
      {"Pat\tElmore\r\n", "patelmore"},
      {std::string_view("nul\0byte", 8), "nulbyte"},
      {"-f Pat", "f.pat"},
      {"+-+x", "x"},
      {"x-+y_z", "x-+y_z"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, buildDefaultName(c.caller)) << c.caller;
}

TEST(NameRules, ADefaultNameNeedsALetterOrADigit) {
  for (const char* name : {"pat.elmore", "x", "7", "'a'"}) EXPECT_TRUE(usableDefaultName(name)) << name;
  for (const char* name : {"", ".", "...", "'", "_-+", "-pat", "pat elmore"})
    EXPECT_FALSE(usableDefaultName(name)) << name;
  EXPECT_FALSE(usableDefaultName(buildDefaultName("@@ !! %%")));
}

TEST(NameRules, DefaultNameRule) {
  struct Case {
    const char* name;
    DefaultNameFault expected;
  } cases[] = {
      {"pat.elmore", DefaultNameFault::None},
      {"pat.o'neil", DefaultNameFault::None},  // the apostrophe routes as it is
      {"elmore..pat", DefaultNameFault::None},  // periods anywhere: a mail system quotes them
      {".pat", DefaultNameFault::None},
      {"pat.", DefaultNameFault::None},
      {"a-b_c+d'9", DefaultNameFault::None},
      {"'a'", DefaultNameFault::None},
      {"", DefaultNameFault::Empty},
      {"pat elmore", DefaultNameFault::BadCharacter},
      {"a,b", DefaultNameFault::BadCharacter},
      {"pat@x", DefaultNameFault::BadCharacter},
      {"pat\"x", DefaultNameFault::BadCharacter},
      {"s`am", DefaultNameFault::BadCharacter},
      {"Pat", DefaultNameFault::BadCharacter},  // only the lowered form is stored
      {"-pat", DefaultNameFault::OptionStart},
      {"+", DefaultNameFault::OptionStart},
      {"-@", DefaultNameFault::BadCharacter},  // a bad character is named first
      {"'", DefaultNameFault::NoLetterOrDigit},
      {"..", DefaultNameFault::NoLetterOrDigit},
      {"_-+", DefaultNameFault::NoLetterOrDigit},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, defaultNameFault(c.name)) << c.name;
}

// What the door builds from any caller's name passes the default-name rule
// whenever it holds a letter or a digit, so the mail tables route it.
TEST(NameRules, EveryBuiltDefaultNamePassesTheRuleOrNamesNobody) {
  std::vector<std::string> callers = {"Pat O'Neil", "Elmore, Pat", " Pat ", ",,Pat,,", "'", "@@ !! %%",
                                      "-+-", "Jean-Luc O'Neil", "\x8e" "bel", "root@evil.example"};
  // Every single byte, and every byte between letters.
  for (int c = 1; c < 256; ++c) {
    callers.emplace_back(1, static_cast<char>(c));
    callers.push_back(std::string{'a', static_cast<char>(c), 'b'});
  }
  for (const std::string& caller : callers) {
    const std::string name = buildDefaultName(caller);
    const DefaultNameFault fault = defaultNameFault(name);
    EXPECT_TRUE(fault == DefaultNameFault::None || fault == DefaultNameFault::NoLetterOrDigit ||
                fault == DefaultNameFault::Empty)
        << caller << " -> " << name;
  }
}

TEST(NameRules, NormaliseCutsLowersAndJoins) {
  struct Case {
    const char* typed;
    const char* expected;
  } cases[] = {
      {"Pat Elmore@example.com", "pat.elmore"},
      {"@x", "@x"},                // an at-sign first stays
      {"a@b@c", "a"},              // cut before the first of them
      {"@a@b", "@a"},
      {" Lead", ".lead"},
      {",comma", ".comma"},
      {"A,B C", "a.b.c"},
      {"MiXeD`red`", "mixed`red`"},
      {"", ""},
      {"@", "@"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, normaliseAliasName(c.typed)) << c.typed;
}

TEST(NameRules, OnlyInternetNamesPass) {
  struct Case {
    const char* name;
    NameFault expected;
  } cases[] = {
      {"pat.elmore", NameFault::None},
      {"a-b_c+d.9", NameFault::None},
      {"x", NameFault::None},
      {"", NameFault::Empty},
      {"@x", NameFault::BadCharacter},
      {"a!b", NameFault::BadCharacter},
      {"a%b", NameFault::BadCharacter},
      {"red`blue`", NameFault::BadCharacter},
      {"caf\xe9", NameFault::BadCharacter},
      {"a/b", NameFault::BadCharacter},
      {"Upper", NameFault::BadCharacter},  // only the lowered form is stored
      {".lead", NameFault::BadPeriods},
      {"trail.", NameFault::BadPeriods},
      {"a..b", NameFault::BadPeriods},
      {".", NameFault::BadPeriods},
      // A mail program would read these as options ("-f" sets the sender).
      {"-f", NameFault::OptionStart},
      {"+", NameFault::OptionStart},
      {"-", NameFault::OptionStart},
      {"+list", NameFault::OptionStart},
      {"--help", NameFault::OptionStart},
      {"-.x", NameFault::OptionStart},
      {"a-", NameFault::None},  // only the first character matters
      {"a+b", NameFault::None},
      {"-@x", NameFault::BadCharacter},  // a bad character is named first
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, aliasNameFault(c.name)) << c.name;
}

TEST(RoleNames, RefusedInAnyCaseAndOnlyWhole) {
  struct Case {
    const char* name;
    bool role;
  } cases[] = {
      {"postmaster", true}, {"POSTMASTER", true}, {"Abuse", true},       {"hostmaster", true},
      {"webmaster", true},  {"mailer-daemon", true}, {"MAILER-DAEMON", true}, {"noc", true},
      {"security", true},   {"root", true},       {"sysop", true},       {"nobody", true},
      {"postmaster.x", false}, {"xroot", false},  {"roo", false},        {"", false},
      {"mailer.daemon", false}, {"pat.elmore", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.role, isRoleName(c.name)) << c.name;
}

TEST(RoleNames, TheListIsLowerCaseAndEveryNameAnAlias) {
  ASSERT_FALSE(roleNames().empty());
  for (std::string_view name : roleNames()) {
    // The list is what velmoset writes into TRASH.CAN: names as stored.
    EXPECT_EQ(NameFault::None, aliasNameFault(name)) << name;
    EXPECT_EQ(normaliseAliasName(name), name);
  }
}

}  // namespace
