#pragma once
// The decimal number forms the file formats and command lines here read.
// Each reader is named by its rule, because the rules differ on purpose: what
// is skipped before the number, whether a sign counts, and what a number too
// large for its field becomes (wrapped to its low bits, or held at a bound).
// Two programs that must agree on a value use the same reader.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

/// What a reader skips before the sign or the first digit.
enum class NumberLead {
  Blanks,      ///< the space and the tab
  WhiteSpace,  ///< the space and the characters 9 to 13 (tab, LF, VT, FF, CR)
  NonDigits,   ///< everything up to the first digit, a sign too (no sign counts)
};

/// Decimal digits from `pos` (moved past them), wrapping like a 32-bit
/// register: the value modulo 2^32. No digit gives 0.
std::uint32_t readDigitsWrapped32(std::string_view text, std::size_t& pos);

/// The leading number of `text` after `lead`, with an optional sign unless
/// `lead` is NonDigits, as the low 16 bits of its 32-bit two's complement,
/// signed (65537 is 1, 40000 is -25536). No digits give 0.
int readLeadingIntWrapped16(std::string_view text, NumberLead lead);

/// The same number as the low 8 bits, 0 to 255 (256 is 0, -1 is 255).
int readLeadingIntWrapped8(std::string_view text, NumberLead lead);

/// The same number as the low 32 bits, unsigned.
std::uint32_t readLeadingUintWrapped32(std::string_view text, NumberLead lead);

/// The leading number of `text` after `lead`, with an optional sign unless
/// `lead` is NonDigits, held at INT_MIN or INT_MAX when it is beyond them
/// (99999999999 is INT_MAX), so that a large number stays large. No digits
/// give 0.
int readLeadingIntSaturated(std::string_view text, NumberLead lead);

/// A number that must be there: `lead` skipped, an optional sign, then at
/// least one digit, or false with `value` untouched. Digits stop counting once
/// the value reaches 10^11, so garbage of many digits stays a large number
/// (between 10^11 and 10^12) instead of overflowing.
bool readRequiredLong(std::string_view text, NumberLead lead, long& value);

}  // namespace platform
