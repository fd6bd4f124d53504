#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace {

constexpr char32_t R = platform::kReplacementCharacter;

struct Case {
  std::string bytes;
  std::u32string cps;
};

// Each invalid sequence is one replacement, and what follows it survives.
const Case kCases[] = {
    {"", U""},
    {"abc\r\n\x1b", U"abc\r\n\x1b"},
    {std::string(1, '\0'), std::u32string(1, U'\0')},  // a real NUL is a character
    {"\xC2\xA0", U"\u00A0"},                  // the least two-byte character
    {"\xDF\xBF", U"\u07FF"},
    {"\xE0\xA0\x80", U"\u0800"},              // the least three-byte character
    {"\xE2\x95\x94", U"\u2554"},
    {"\xED\x9F\xBF", U"\uD7FF"},              // just below the surrogates
    {"\xEE\x80\x80", U"\uE000"},              // just above them
    {"\xEF\xBF\xBF", U"\uFFFF"},
    {"\xF0\x90\x80\x80", U"\U00010000"},      // the least four-byte character
    {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},      // the last one
    // Overlong forms.
    {"\xC0\x80", {R}},
    {"\xC1\xBF", {R}},
    {"\xE0\x80\x80", {R}},
    {"\xE0\x9F\xBF", {R}},
    {"\xF0\x80\x80\x80", {R}},
    {"\xF0\x8F\xBF\xBF", {R}},
    // Surrogates.
    {"\xED\xA0\x80", {R}},
    {"\xED\xBF\xBF", {R}},
    // Past U+10FFFF.
    {"\xF4\x90\x80\x80", {R}},
    {"\xF7\xBF\xBF\xBF", {R}},
    // Bytes that start nothing.
    {"\x80", {R}},
    {"\xBFx", {R, U'x'}},
    {"\xF8", {R}},
    {"\xFF\xFE", {R, R}},
    // Sequences cut short, by another byte or by the end.
    {"\xC3", {R}},
    {"\xE2\x95", {R}},
    {"\xF0\x9F\x98", {R}},
    {"\xE2\x95x", {R, U'x'}},
    {"\xE2\x95\xC3\xA9", {R, U'\u00E9'}},
    {"\xC3\r", {R, U'\r'}},
};

std::string shown(const std::string& bytes) {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
    out += ' ';
  }
  return out;
}

TEST(Utf8, StringFormReplacesEachInvalidSequenceOnce) {
  for (const auto& c : kCases) EXPECT_EQ(c.cps, platform::decodeUtf8(c.bytes)) << shown(c.bytes);
}

TEST(Utf8, StreamFormGivesTheSameAtEverySplit) {
  for (const auto& c : kCases) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      platform::Utf8Decoder d;
      std::u32string out;
      char32_t got[2];
      // The bytes arrive in two pieces, as two reads would give them.
      for (std::string_view piece : {std::string_view(c.bytes).substr(0, split), std::string_view(c.bytes).substr(split)})
        for (unsigned char b : piece) out.append(got, d.push(b, got));
      char32_t last;
      if (d.finish(last)) out += last;
      EXPECT_FALSE(d.pending());
      EXPECT_EQ(c.cps, out) << shown(c.bytes) << "split " << split;
    }
  }
}

TEST(Utf8, FirstCharacterCoversTheBytesItUses) {
  struct First {
    std::string bytes;
    std::size_t length;
    char32_t cp;
  } cases[] = {
      {"", 0, 0},
      {"ab", 1, U'a'},
      {"\xC3\xA9x", 2, U'\u00E9'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xC0\x80x", 2, R},
      {"\xED\xA0\x80", 3, R},
      {"\xE2\x95x", 2, R},
      {"\xC3", 1, R},
      {"\x80\x80", 1, R},
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(c.length, platform::decodeFirstUtf8(c.bytes, cp)) << shown(c.bytes);
    if (c.length > 0) {
      EXPECT_EQ(c.cp, cp) << shown(c.bytes);
    }
  }
}

TEST(Utf8, EveryCp437CharacterComesBack) {
  for (int b = 0; b < 0x100; ++b) {
    std::string bytes;
    platform::appendUtf8(bytes, platform::cp437ToUnicode(static_cast<unsigned char>(b)));
    std::u32string cps = platform::decodeUtf8(bytes);
    ASSERT_EQ(1u, cps.size()) << b;
    EXPECT_EQ(b, platform::unicodeToCp437(cps[0])) << b;
  }
}

// Which texts are taken as UTF-8 and what the door then shows: a text that is
// not valid UTF-8 with some character of two or more bytes stays as it is.
TEST(Cp437, TextIsReadAsUtf8OnlyWhenItIsValidAndNotPlainAscii) {
  struct TextCase {
    const char* what;
    std::string text;
    bool utf8;
    std::string shown;
  } cases[] = {
      {"empty", "", false, ""},
      {"ASCII only", "Pat Elmore\r\n", false, "Pat Elmore\r\n"},
      {"PC accents", "caf\x82 na\x8Bve", false, "caf\x82 na\x8Bve"},
      {"PC box drawing", "\xC9\xCD\xBB", false, "\xC9\xCD\xBB"},
      {"UTF-8 accent", "Ren\xC3\xA9" "e", true, "Ren\x82" "e"},
      {"UTF-8 box drawing", "\xE2\x95\x94\xE2\x95\x90", true, "\xC9\xCD"},
      {"UTF-8 without a PC character", "5 \xE2\x82\xAC", true, "5 ?"},
      {"a literal U+FFFD", "a\xEF\xBF\xBD", true, "a?"},
      {"truncated at the end", "Ren\xC3\xA9" "e\xC3", false, "Ren\xC3\xA9" "e\xC3"},
      {"truncated inside", "\xE2\x95x \xC3\xA9", false, "\xE2\x95x \xC3\xA9"},
      {"overlong form", "\xC3\xA9\xC0\xAF", false, "\xC3\xA9\xC0\xAF"},
      {"surrogate", "\xC3\xA9\xED\xA0\x80", false, "\xC3\xA9\xED\xA0\x80"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.utf8, platform::readsAsUtf8(c.text)) << c.what;
    EXPECT_EQ(shown(c.shown), shown(platform::cp437OfText(c.text))) << c.what;
  }
}

}  // namespace
