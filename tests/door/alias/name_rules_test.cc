#include <gtest/gtest.h>

#include "door/alias/name_rules.h"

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
  for (const char* name : {"", ".", "...", "'", "_-+"}) EXPECT_FALSE(usableDefaultName(name)) << name;
  EXPECT_FALSE(usableDefaultName(buildDefaultName("@@ !! %%")));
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
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, aliasNameFault(c.name)) << c.name;
}

}  // namespace
