/*
 * Reads decimal numbers in two steps: signAt skips the lead and takes a sign, then a digit loop
 * runs to the first non-digit. The wrapping readers share wrapped32 and differ only in the bits
 * they keep. The saturating and the required reader share heldDigits, whose ceiling lets them work
 * in a long without overflow. What follows the digits is ignored.
 */
#include "platform/numbers.h"

#include <climits>

namespace platform {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool skipped(char c, NumberLead lead) {
  switch (lead) {
    case NumberLead::Blanks: return c == ' ' || c == '\t';
    case NumberLead::WhiteSpace: return c == ' ' || (c >= '\t' && c <= '\r');
    case NumberLead::NonDigits: return !isDigit(c);
  }
  return false;
}

// The lead skipped and the sign read: true for a minus.
bool signAt(std::string_view text, NumberLead lead, std::size_t& pos) {
  while (pos < text.size() && skipped(text[pos], lead)) ++pos;
  // With NonDigits a minus has already been skipped, so "-5" reads as 5.
  if (lead == NumberLead::NonDigits || pos >= text.size()) return false;
  if (text[pos] != '+' && text[pos] != '-') return false;
  return text[pos++] == '-';
}

std::uint32_t wrapped32(std::string_view text, NumberLead lead) {
  std::size_t pos = 0;
  bool negative = signAt(text, lead, pos);
  std::uint32_t n = readDigitsWrapped32(text, pos);
  // Unsigned subtraction gives the two's complement without signed overflow: "-1" becomes
  // 0xFFFFFFFF.
  return negative ? 0u - n : n;
}

// A value below this can take one more digit: 99999999999 grows to at most 999999999999, which
// fits a 64-bit long.
constexpr long kHeldFrom = 100000000000L;

// Digits from `pos` that stop counting once the value reaches kHeldFrom.
long heldDigits(std::string_view text, std::size_t& pos) {
  long n = 0;
  for (; pos < text.size() && isDigit(text[pos]); ++pos)
    if (n < kHeldFrom) n = n * 10 + (text[pos] - '0');
  return n;
}

}  // namespace

std::uint32_t readDigitsWrapped32(std::string_view text, std::size_t& pos) {
  std::uint32_t n = 0;
  for (; pos < text.size() && isDigit(text[pos]); ++pos) n = n * 10u + static_cast<std::uint32_t>(text[pos] - '0');
  return n;
}

int readLeadingIntWrapped16(std::string_view text, NumberLead lead) {
  // The cast gives the low 16 bits their sign: "-65535" is 0xFFFF0001, which reads as 1.
  return static_cast<std::int16_t>(wrapped32(text, lead) & 0xFFFFu);
}

int readLeadingIntWrapped8(std::string_view text, NumberLead lead) {
  return static_cast<int>(wrapped32(text, lead) & 0xFFu);
}

std::uint32_t readLeadingUintWrapped32(std::string_view text, NumberLead lead) { return wrapped32(text, lead); }

int readLeadingIntSaturated(std::string_view text, NumberLead lead) {
  std::size_t pos = 0;
  bool negative = signAt(text, lead, pos);
  long n = heldDigits(text, pos);  // kHeldFrom is past INT_MAX, so holding there is enough
  if (negative) n = -n;
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

bool readRequiredLong(std::string_view text, NumberLead lead, long& value) {
  std::size_t pos = 0;
  bool negative = signAt(text, lead, pos);
  // Tested after the sign, so "-" alone and "+ 5" both fail here.
  if (pos >= text.size() || !isDigit(text[pos])) return false;
  long n = heldDigits(text, pos);
  value = negative ? -n : n;
  return true;
}

}  // namespace platform
