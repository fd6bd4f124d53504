#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(Ascii, CaseIsTheLettersAToZOnly) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"MaxInAliases", "MAXINALIASES", true},
      {"pat.elmore", "Pat.Elmore", true},
      {"DORINFO1.DEF", "dorinfo1.def", true},
      {"a", "b", false},
      {"abc", "abcd", false},
      {"@", "`", false},             // next to A and a, but no letters
      {"[", "{", false},             // next to Z and z
      {"\xC9", "\xE9", false},       // PC characters never change case
      {"\x82", "\x90", false},
      {"\xC9t\xC9", "\xC9T\xC9", true},
      // Longer than eight bytes, so the word-at-a-time path and the tail both run.
      {"a.long.alias.name@board", "A.LONG.ALIAS.NAME@BOARD", true},
      {"a.long.alias.name@board", "a.long.alias.name@boarx", false},
      {"a.long.alias.name@board", "b.long.alias.name@board", false},
      {"ABCDEFGH@[`{", "abcdefgh`{@[", false},
      {std::string("abcdefgh\0ij", 11), std::string("ABCDEFGH\0IJ", 11), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.equal, platform::equalsIgnoringCase(c.a, c.b)) << c.a << " / " << c.b;
    EXPECT_EQ(c.equal, platform::equalsIgnoringCase(c.b, c.a)) << c.b << " / " << c.a;
  }
  // Every byte pair: equal exactly when the bytes are, or are one letter.
  for (int x = 0; x < 256; ++x)
    for (int y = 0; y < 256; ++y) {
      std::string a(9, static_cast<char>(x)), b(9, static_cast<char>(y));
      bool letterPair = (x | 0x20) == (y | 0x20) && (x | 0x20) >= 'a' && (x | 0x20) <= 'z';
      ASSERT_EQ(x == y || letterPair, platform::equalsIgnoringCase(a, b)) << x << " " << y;
    }
}

TEST(Ascii, PrefixesAndKeyCodes) {
  struct Prefix {
    std::string text, prefix;
    bool starts;
  } prefixes[] = {
      {"COM2", "COM", true}, {"com2", "COM", true}, {"CO", "COM", false},
      {"", "", true},        {"x", "", true},       {"DORINFOB.DEF", "dorinfo", true},
  };
  for (const auto& c : prefixes) EXPECT_EQ(c.starts, platform::startsWithIgnoringCase(c.text, c.prefix)) << c.text;

  struct Key {
    int code, upper;
    bool lower, isUpper;
  } keys[] = {
      {'a', 'A', true, false}, {'z', 'Z', true, false}, {'A', 'A', false, true}, {'Q', 'Q', false, true},
      {'`', '`', false, false}, {'{', '{', false, false}, {'@', '@', false, false}, {'[', '[', false, false},
      {0xE9, 0xE9, false, false}, {27, 27, false, false},
      {'a' + 256, 'a' + 256, false, false},  // a function key's code is no letter
  };
  for (const auto& k : keys) {
    EXPECT_EQ(k.upper, platform::upperKey(k.code)) << k.code;
    EXPECT_EQ(k.lower, platform::isLowerAscii(k.code)) << k.code;
    EXPECT_EQ(k.isUpper, platform::isUpperAscii(k.code)) << k.code;
  }
  EXPECT_EQ("pat.elmore \xC9", platform::lowered("Pat.ELMORE \xC9"));
  EXPECT_EQ("PAT.ELMORE \xE9", platform::uppered("Pat.elmore \xE9"));
}

// Against the plain byte-by-byte search, on texts of every length around the
// sixteen-byte rounds, with the bytes that meet the needle's only when 0x20
// is ignored (@ and `, [ and {) and bytes above 127, which have no case.
TEST(Ascii, FindIgnoringCaseFindsTheFirstPlaceAsAPlainSearchDoes) {
  auto plainFind = [](std::string_view text, std::string_view needle) -> std::size_t {
    if (needle.empty()) return std::string_view::npos;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
      if (platform::equalsIgnoringCase(text.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
  };
  const std::string alphabet = "aAbB@`[{\x81\xa1\r\n, ";
  std::mt19937 rng(7);
  auto pick = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  int found = 0;
  for (int round = 0; round < 20000; ++round) {
    // Up to a few hundred bytes: past several rounds of the widest compare.
    const std::string text = pick(rng() % (round % 4 ? 70 : 300));
    const std::string needle = pick(1 + rng() % 4);
    const std::size_t want = plainFind(text, needle);
    found += want != std::string_view::npos;
    ASSERT_EQ(want, platform::findIgnoringCase(text, needle)) << '"' << text << "\" / \"" << needle << '"';
  }
  EXPECT_GT(found, 1000);  // the table above found something often enough to matter
  EXPECT_EQ(std::string_view::npos, platform::findIgnoringCase("abc", ""));
  EXPECT_EQ(std::string_view::npos, platform::findIgnoringCase("ab", "abc"));
  EXPECT_EQ(17u, platform::findIgnoringCase(std::string(17, 'x') + "Pat.Elmore", "pat.ELMORE"));
}

}  // namespace
