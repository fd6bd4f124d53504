#include <gtest/gtest.h>

#include "door/alias/name_rules.h"

namespace {

TEST(NameRules, DefaultNameFromTheCallersName) {
  struct Case {
    const char* caller;
    const char* expected;
  } cases[] = {
      {"Pat Elmore", "pat.elmore"},
      {"PAT ELMORE", "pat.elmore"},
      {"Elmore, Pat", "elmore..pat"},  // a comma could split the alias line's fields
      {"Jean-Luc O'Neil", "jean-luc.o'neil"},
      {"", ""},
      {"\x8e" "bel", "\x8e" "bel"},  // bytes above 127 stay as they are
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, buildDefaultName(c.caller)) << c.caller;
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
