// Formatted output, colour tokens and the bytes each kind of terminal gets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/screen/attribute_codes.h"
#include "kit/screen/cp437.h"
#include "platform/cp437.h"
#include "kit/screen/format_text.h"

namespace kit {
namespace {

// Records what formatText() shows as text with "{attr}" marks in between.
class Recorder : public PrintSink {
 public:
  void text(std::string_view bytes) override { out += bytes; }
  // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, a false
  // positive) on a literal added in front of a temporary string.
  void colour(int attribute) override { out.append("{").append(std::to_string(attribute)).append("}"); }
  std::string out;
};

std::string shown(std::string_view format, std::vector<FormatArg> args = {}, bool atEscape = false) {
  Recorder r;
  formatText(format, args, atEscape, r);
  return r.out;
}

TEST(ColourTokens, EveryWordAndItsPlace) {
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"`black`x", "{0}x"},          {"`blue`x", "{1}x"},
      {"`green`x", "{2}x"},          {"`cyan`x", "{3}x"},
      {"`red`x", "{4}x"},            {"`magenta`x", "{5}x"},
      {"`yellow`x", "{6}x"},         {"`brown`x", "{6}x"},
      {"`white`x", "{7}x"},          {"`grey`x", "{7}x"},
      {"`bright`x", "{15}x"},        {"`flashing`x", "{135}x"},
      {"`bright yellow`x", "{14}x"}, {"`bright white`x", "{15}x"},
      {"`BRIGHT White`x", "{15}x"},  {"`yellow blue`x", "{22}x"},
      // A later colour word is the background, a third one replaces it.
      {"`red green blue`x", "{20}x"},
      {"`flashing bright red white`x", "{252}x"},
      // Unknown words are ignored; an empty token is grey on black.
      {"`purple bright`x", "{15}x"}, {"``x", "{7}x"},
      {"`  bright   cyan  `x", "{11}x"},
      // Each token starts afresh: brightness does not carry over.
      {"`bright red``blue`x", "{12}{1}x"},
      {"a`red`b`green`c", "a{4}b{2}c"},
      // "on" is no colour word: the second colour is the background.
      {"`bright yellow on blue`x", "{30}x"}, {"`flashing white`x", "{135}x"},
      {"`cyan black`x", "{3}x"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, shown(c.format)) << c.format;
}

TEST(ColourTokens, OnlyTheFormatTextHoldsTokens) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
  } cases[] = {
      // A backquote typed by a caller prints as it is.
      {"`yellow`%s!", {"Pat `red` x"}, "{6}Pat `red` x!"},
      {"%s%s", {"`", "red`"}, "`red`"},
      // An unclosed backquote in the format prints literally.
      {"a`red", {}, "a`red"},
      {"100% `red`", {}, "100% {4}"},
      {"%d%%", {42}, "42%"},
      {"[%5s][%-4d][%03d][%c][%.2s][%x]", {"ab", 7, 5, 'z', "xyz", 255}, "[   ab][7   ][005][z][xy][ff]"},
      {"%s and %s", {"one"}, "one and "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, shown(c.format, c.args)) << c.format;
}

TEST(ColourTokens, AtEscapeOnlyWhenOnAndOnlyInTheFormat) {
  EXPECT_EQ("a{14}b", shown("a@\x0e" "b", {}, true));
  EXPECT_EQ("a@\x0e" "b", shown("a@\x0e" "b", {}, false));
  EXPECT_EQ("pat@example.org", shown("%s@%s", {"pat", "example.org"}, false));
  EXPECT_EQ("x@\x0ey", shown("%s", {"x@\x0ey"}, true));
  // A lone "@" at the very end has no byte after it and prints.
  EXPECT_EQ("mail@", shown("mail@", {}, true));
}

TEST(AttributeCodes, AnsiSendsOnlyTheAnsiSysSet) {
  struct Case {
    int from, to;
    const char* bytes;
  } cases[] = {
      {kUnknownAttribute, 0x07, "\x1b[0;37;40m"},
      {kUnknownAttribute, 0x0e, "\x1b[0;1;33;40m"},
      {kUnknownAttribute, 0x9c, "\x1b[0;1;5;31;44m"},
      {0x07, 0x07, ""},
      {0x07, 0x01, "\x1b[34m"},
      {0x07, 0x0f, "\x1b[1m"},
      {0x07, 0x1e, "\x1b[1;33;44m"},
      {0x07, 0x87, "\x1b[5m"},
      // Clearing intensity or blink needs a reset and a rebuild.
      {0x0f, 0x07, "\x1b[0;37;40m"},
      {0x8c, 0x0c, "\x1b[0;1;31;40m"},
      {0x1e, 0x4e, "\x1b[41m"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.bytes, colourCode(Graphics::Ansi, c.from, c.to)) << c.from << " -> " << c.to;
}

TEST(AttributeCodes, AvatarAndPlain) {
  EXPECT_EQ(std::string("\x16\x01\x1e", 3), colourCode(Graphics::Avatar, 0x07, 0x1e));
  EXPECT_EQ(std::string("\x16\x01\x0c\x16\x02", 5), colourCode(Graphics::Avatar, 0x07, 0x8c));
  EXPECT_EQ("", colourCode(Graphics::Avatar, 0x1e, 0x1e));
  EXPECT_EQ("", colourCode(Graphics::Plain, kUnknownAttribute, 0x0e));

  EXPECT_EQ("\x1b[21;1H", cursorCode(Graphics::Ansi, 21, 1));
  EXPECT_EQ(std::string("\x16\x08\x15\x01", 4), cursorCode(Graphics::Avatar, 21, 1));
  EXPECT_EQ("", cursorCode(Graphics::Plain, 21, 1));

  EXPECT_EQ("\x1b[2J\x1b[H", clearCode(Graphics::Ansi));
  EXPECT_EQ("\x0c", clearCode(Graphics::Avatar));
  EXPECT_EQ("\x0c", clearCode(Graphics::Plain));
  EXPECT_EQ(0x03, attributeAfterClear(Graphics::Avatar, 0x1e));
  EXPECT_EQ(0x1e, attributeAfterClear(Graphics::Ansi, 0x1e));
}

TEST(Cp437, HighBytesBecomeUtf8AndControlsPass) {
  EXPECT_EQ("\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97", cp437ToUtf8("\xc9\xcd\xbb"));  // ╔═╗
  EXPECT_EQ("\xc3\xa9t\xc3\xa9", cp437ToUtf8("\x82t\x82"));                      // été
  EXPECT_EQ("\xe2\x96\x91\xc2\xa0", cp437ToUtf8("\xb0\xff"));                     // ░ and nbsp
  EXPECT_EQ("\x1b[1;33mA\r\n", cp437ToUtf8("\x1b[1;33mA\r\n"));
  for (int b = 0x80; b < 0x100; ++b) EXPECT_GE(platform::cp437ToUnicode(static_cast<unsigned char>(b)), 0xA0u) << b;
}

TEST(Cp437, Utf8FromTheConsoleComesBackAsCp437InAnySplit) {
  struct Case {
    std::string typed, cp437;
  } cases[] = {
      {"abc\r", "abc\r"},
      {"\xc3\xa9t\xc3\xa9", "\x82t\x82"},                 // été
      {"\xe2\x95\x94\xe2\x95\x90", "\xc9\xcd"},            // ╔═
      {"\xe2\x82\xac!", "?!"},                            // € is not in CP437
      {"\xf0\x9f\x98\x80x", "?x"},                         // neither is an emoji
      {"\xc3x\xa9y", "?x?y"},                              // broken sequences
      // Invalid sequences give one "?" each, never the NUL or control byte
      // they seem to spell: a NUL would start a scan code for the key decoder.
      {"\xc0\x80z", "?z"},                                 // overlong NUL
      {"\xc1\x9b[A", "?[A"},                               // overlong ESC
      {"\xe0\x80\x8d", "?"},                               // overlong CR in three bytes
      {"\xf0\x80\x80\x83", "?"},                           // overlong Ctrl-C in four bytes
      {"\xed\xa0\x80", "?"},                               // a surrogate
      {"\xf4\x90\x80\x80", "?"},                           // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", "?????"},                    // no five-byte forms
      {"\x80\xbf", "??"},                                  // stray continuations
      {"\xe2\x95\r", "?\r"},                              // cut short by a control
      {"\xc2\x80\xc2\x9b", "??"},                          // C1 controls have no cell
      {"\x1bh", "\x1bh"},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
      Utf8ToCp437 d;
      std::string out;
      for (std::size_t i = 0; i < c.typed.size(); i += chunk) d.input(std::string_view(c.typed).substr(i, chunk), out);
      EXPECT_EQ(c.cp437, out) << testing::PrintToString(c.typed) << " chunk " << chunk;
    }
  }
}

}  // namespace
}  // namespace kit
