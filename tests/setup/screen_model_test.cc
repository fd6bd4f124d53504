#include "setup/console/screen_model.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "platform/utf8.h"
#include "setup/console/cp437.h"

namespace {

using console::Cell;
using console::ScreenModel;

std::string rowText(const ScreenModel& m, int row) {
  std::string out;
  for (int c = 0; c < m.cols(); ++c) out += static_cast<char>(m.at(row, c).ch);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(ScreenModel, PrintWrapsAtLastColumnAndBreaksOnNewline) {
  ScreenModel m(5, 10);
  m.setAttr(0x0B);
  m.print("abc\nde");
  EXPECT_EQ("abc", rowText(m, 0));
  EXPECT_EQ("de", rowText(m, 1));
  EXPECT_EQ(1, m.row());
  EXPECT_EQ(2, m.col());
  EXPECT_EQ((Cell{'d', 0x0B}), m.at(1, 0));

  m.moveTo(2, 7);
  m.print("XYZ");  // fills columns 7 to 9, the cursor wraps to the next row
  EXPECT_EQ("       XYZ", rowText(m, 2));
  EXPECT_EQ(3, m.row());
  EXPECT_EQ(0, m.col());
  m.print("Q");
  EXPECT_EQ("Q", rowText(m, 3));
}

TEST(ScreenModel, FullWidthRowOfTheRealScreenWrapsAfterColumn79) {
  ScreenModel m;
  EXPECT_EQ(25, m.rows());
  EXPECT_EQ(80, m.cols());
  m.moveTo(3, 0);
  m.print(std::string(79, '-'));
  EXPECT_EQ(3, m.row());
  EXPECT_EQ(79, m.col());
  m.print("+");
  EXPECT_EQ('+', m.at(3, 79).ch);
  EXPECT_EQ(4, m.row());
  EXPECT_EQ(0, m.col());
  // A line break right after the wrap is one more row, as on the PC.
  m.print("\n");
  EXPECT_EQ(5, m.row());
}

TEST(ScreenModel, MovingBelowTheLastRowScrollsEverythingUp) {
  ScreenModel m(3, 10);
  m.putCell(0, 0, 0xC9, 0x1F);
  m.print("top\nmid\nlow");
  EXPECT_EQ(0, m.scrolls());
  m.setAttr(0x1F);
  m.print("\nnew");
  EXPECT_EQ(1, m.scrolls());
  EXPECT_EQ("mid", rowText(m, 0));
  EXPECT_EQ("low", rowText(m, 1));
  EXPECT_EQ("new", rowText(m, 2));
  EXPECT_EQ(2, m.row());
  EXPECT_EQ(3, m.col());
  // The new bottom row is blank in the attribute then current.
  EXPECT_EQ((Cell{' ', 0x1F}), m.at(2, 9));

  // A character in the very last cell scrolls at once, as the PC screen does.
  ScreenModel full(2, 3);
  full.print("abcdef");
  EXPECT_EQ("def", rowText(full, 0));
  EXPECT_EQ("", rowText(full, 1));
  EXPECT_EQ(1, full.row());
  EXPECT_EQ(0, full.col());
}

TEST(ScreenModel, ClearToEndFillsFromTheCursorInTheCurrentAttribute) {
  ScreenModel m(3, 4);
  m.print("abcdefghijk");
  m.moveTo(1, 2);
  m.setAttr(0x0C);
  m.clearToEnd();
  EXPECT_EQ("abcd", rowText(m, 0));
  EXPECT_EQ("ef", rowText(m, 1));
  EXPECT_EQ("", rowText(m, 2));
  EXPECT_EQ((Cell{'f', 0x07}), m.at(1, 1));
  EXPECT_EQ((Cell{' ', 0x0C}), m.at(1, 2));
  EXPECT_EQ((Cell{' ', 0x0C}), m.at(2, 3));
  EXPECT_EQ(1, m.row());
  EXPECT_EQ(2, m.col());
}

TEST(ScreenModel, EchoGoesToTheVisibleCursorAndLeavesTheLogicalOne) {
  ScreenModel m(3, 6);
  m.print("ab> ");
  m.showCursorAtLogical();
  for (char c : std::string("xyz")) m.echo(static_cast<std::uint8_t>(c));
  EXPECT_EQ("ab> xy", rowText(m, 0));
  EXPECT_EQ("z", rowText(m, 1));
  EXPECT_EQ(0, m.row());
  EXPECT_EQ(4, m.col());
  EXPECT_EQ(1, m.visibleRow());
  EXPECT_EQ(1, m.visibleCol());
  m.unecho();
  m.unecho();  // back across the row boundary
  EXPECT_EQ("ab> x", rowText(m, 0));
  EXPECT_EQ("", rowText(m, 1));
  EXPECT_EQ(0, m.visibleRow());
  EXPECT_EQ(5, m.visibleCol());
  // What is printed after the answer starts at the end of the prompt.
  m.print("\nnext");
  EXPECT_EQ("next", rowText(m, 1));
}

TEST(ScreenModel, EchoPastTheLastRowScrollsAndCarriesTheLogicalCursor) {
  ScreenModel m(2, 4);
  m.print("\n>");
  m.showCursorAtLogical();
  for (char c : std::string("1234")) m.echo(static_cast<std::uint8_t>(c));
  EXPECT_EQ(">123", rowText(m, 0));
  EXPECT_EQ("4", rowText(m, 1));
  EXPECT_EQ(0, m.row());
  EXPECT_EQ(1, m.col());
}

TEST(Cp437, BoxCharactersAndTextMapToUnicode) {
  struct Case {
    std::uint8_t in;
    char32_t out;
  } cases[] = {
      {0xC9, U'\u2554'}, {0xBB, U'\u2557'}, {0xC8, U'\u255A'}, {0xBC, U'\u255D'},
      {0xCD, U'\u2550'}, {0xBA, U'\u2551'}, {'A', U'A'},       {0x82, U'\u00E9'},
      {0xFF, U'\u00A0'}, {0x07, U' '},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, console::cp437ToUnicode(c.in)) << int(c.in);
}

TEST(Cp437, Utf8TextTakesOneCellPerCharacter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"Caf\xC3\xA9", "Caf\x82"},               // e acute
      {"\xE2\x95\x94\xE2\x95\x90", "\xC9\xCD"},  // frame pieces
      {"\xE2\x82\xAC", "?"},                     // the euro has no cell
      {"\xF0\x9F\x98\x80!", "?!"},               // four bytes
      // An invalid sequence is one "?", never a NUL or control byte and never
      // its bytes as cells of their own.
      {"\xC3", "?"},                              // cut short at the end
      {"\xC3x", "?x"},                            // cut short by a letter
      {"\xC0\xAF", "?"},                          // overlong "/"
      {"\xC0\x80", "?"},                          // overlong NUL
      {"\xE0\x80\x8A", "?"},                      // overlong line end
      {"\xED\xA0\x80", "?"},                      // a surrogate
      {"\xF4\x90\x80\x80", "?"},                  // past U+10FFFF
      {"\x80\x9B", "??"},                         // stray continuations
      {"\xFF", "?"},                              // starts nothing
      {"\xC2\x9B", "?"},                          // a C1 control has no cell
      {"a\nb", "a\nb"},                           // a line end keeps its meaning
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, platform::utf8ToCp437(c.in)) << c.in;

  for (int ch = 0x20; ch < 0x100; ++ch) {
    if (ch == 0x7F) continue;
    char32_t cp = console::cp437ToUnicode(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(ch, console::unicodeToCp437(cp)) << ch;
    std::string bytes;
    platform::appendUtf8(bytes, cp);
    char32_t back = 0;
    EXPECT_EQ(bytes.size(), platform::decodeFirstUtf8(bytes, back)) << ch;
    EXPECT_EQ(cp, back) << ch;
  }
}

}  // namespace
