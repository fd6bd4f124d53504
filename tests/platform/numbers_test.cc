/*
 * Runs the number readers of platform/numbers over tables of text and expected results. The tables
 * fix three things: which characters may stand before a number, what becomes of a value too large
 * for its type, and what the caller gets when there is no digit. Where control characters can
 * occur, a failing row is printed through an escaping helper.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using platform::NumberLead;

// Control characters would break the failure messages.
std::string shown(const std::string& text) {
  std::string out;
  // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, a false
  // positive) on a literal added in front of a temporary string.
  for (char c : text) {
    // Bytes from 128 up are escaped too: where char is signed they are negative and fail the first
    // comparison.
    if (c >= ' ' && c < 127) {
      out += c;
    } else {
      out += '\\';
      // The code is written in decimal, so a tab followed by 7 prints as \97.
      out += std::to_string(int(c));
    }
  }
  return out;
}

TEST(Numbers, WhatEachLeadSkips) {
  struct Case {
    std::string text;
    NumberLead lead;
    int expected;
  } cases[] = {
      {" \t7", NumberLead::Blanks, 7},        {"\r7", NumberLead::Blanks, 0},
      {"\n7", NumberLead::Blanks, 0},         {" \t\n\v\f\r-7", NumberLead::WhiteSpace, -7},
      {"x7", NumberLead::WhiteSpace, 0},      {"- 7", NumberLead::WhiteSpace, 0},
      {"+7", NumberLead::WhiteSpace, 7},      {"node -7b", NumberLead::NonDigits, 7},
      {"+-7", NumberLead::NonDigits, 7},      {"", NumberLead::NonDigits, 0},
      {"none", NumberLead::NonDigits, 0},     {"1 2", NumberLead::NonDigits, 1},
  };
  for (const auto& c : cases) {
    // Every expected value fits in 16 bits, so wrapping and saturating must agree here and only
    // the lead matters. With NonDigits the minus of "node -7b" is skipped like any other
    // non-digit, giving 7; with WhiteSpace "- 7" gives 0, as the sign must touch its digit.
    EXPECT_EQ(c.expected, platform::readLeadingIntWrapped16(c.text, c.lead)) << shown(c.text);
    EXPECT_EQ(c.expected, platform::readLeadingIntSaturated(c.text, c.lead)) << shown(c.text);
  }
}

TEST(Numbers, WrappedAndHeldFormsPartOnLargeNumbers) {
  struct Case {
    std::string text;
    // The wrapped forms keep the low bits: 70000 gives 70000 - 65536 = 4464 in 16 bits, read as
    // signed, and 70000 % 256 = 112 in 8 bits, read as unsigned.
    int wrapped16, wrapped8;
    std::uint32_t wrapped32;
    // Stops at INT_MAX or INT_MIN instead of wrapping.
    int saturated;
  } cases[] = {
      {"255", 255, 255, 255u, 255},
      {"256", 256, 0, 256u, 256},
      {"-1", -1, 255, 0xFFFFFFFFu, -1},
      {"32767", 32767, 255, 32767u, 32767},
      {"32768", -32768, 0, 32768u, 32768},
      {"40000", 40000 - 65536, 64, 40000u, 40000},
      {"65537", 1, 1, 65537u, 65537},
      {"70000", 4464, 112, 70000u, 70000},
      {"-32769", 32767, 255, 0u - 32769u, -32769},
      {"2147483648", 0, 0, 0x80000000u, INT_MAX},
      {"4294967297", 1, 1, 1u, INT_MAX},
      {"99999999999", -6145, 255, 99999999999ull % 4294967296ull, INT_MAX},
      {"-99999999999", 6145, 1, 0u - static_cast<std::uint32_t>(99999999999ull % 4294967296ull), INT_MIN},
      {"123456789012345678901234567890", 2770, 210, 1312754386u, INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.wrapped16, platform::readLeadingIntWrapped16(c.text, NumberLead::WhiteSpace));
    EXPECT_EQ(c.wrapped8, platform::readLeadingIntWrapped8(c.text, NumberLead::WhiteSpace));
    EXPECT_EQ(c.wrapped32, platform::readLeadingUintWrapped32(c.text, NumberLead::WhiteSpace));
    EXPECT_EQ(c.saturated, platform::readLeadingIntSaturated(c.text, NumberLead::WhiteSpace));
  }
}

TEST(Numbers, RequiredLongNeedsADigitAndStaysLarge) {
  struct Case {
    std::string text;
    bool found;
    long value;
  } cases[] = {
      {"42", true, 42},           {"  -42", true, -42},     {"+0", true, 0},
      {"x", false, 7},            {"", false, 7},           {"-", false, 7},
      {"- 4", false, 7},          {"\r4", false, 7},        {"12 34", true, 12},
      {"100000000000", true, 100000000000L},
      {"1000000000009", true, 100000000000L},  // digits past 10^11 no longer count
      {"999999999999999", true, 999999999999L},
  };
  for (const auto& c : cases) {
    // Set afresh for each row: a read that finds no digit must return false and leave this 7
    // untouched.
    long value = 7;
    EXPECT_EQ(c.found, platform::readRequiredLong(c.text, NumberLead::Blanks, value)) << shown(c.text);
    EXPECT_EQ(c.value, value) << shown(c.text);
  }
}

TEST(Numbers, DigitsFromAPlaceWrapIn32Bits) {
  struct Case {
    std::string text;
    // Where reading starts, and where the position must stand afterwards: just past the last
    // digit, or unmoved if there is none.
    std::size_t from, end;
    std::uint32_t value;
  } cases[] = {
      {"12:30", 0, 2, 12u}, {"12:30", 3, 5, 30u}, {"x", 0, 0, 0u}, {"4294967296", 0, 10, 0u},
  };
  for (const auto& c : cases) {
    // The reader advances this copy. For 4294967296, which is 2^32, the value wraps to 0 but all
    // ten digits are still consumed.
    std::size_t pos = c.from;
    EXPECT_EQ(c.value, platform::readDigitsWrapped32(c.text, pos)) << c.text;
    EXPECT_EQ(c.end, pos) << c.text;
  }
}

}  // namespace
