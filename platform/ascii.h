#pragma once
// The few text rules every file format here shares: blanks are the space and
// the tab, and letter case means the letters A to Z only (bytes above 127 are
// the PC character set and never change case).

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

/// The space or the tab.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

/// A to Z lowered; every other byte as it is.
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// a to z raised; every other byte as it is.
inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

/// True for a to z; `c` may be a byte or a key code.
inline bool isLowerAscii(int c) { return c >= 'a' && c <= 'z'; }

/// True for A to Z; `c` may be a byte or a key code.
inline bool isUpperAscii(int c) { return c >= 'A' && c <= 'Z'; }

/// Key code `code` with a to z raised; every other code (the PC character
/// set, function keys) as it is.
inline int upperKey(int code) { return isLowerAscii(code) ? code - 'a' + 'A' : code; }

namespace detail {

// A to Z of eight bytes at a time made a to z; other bytes are left alone.
inline std::uint64_t lowerEight(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const std::uint64_t low7 = x & ~highs;
  const std::uint64_t aboveZ = low7 + ones * (0x7f - 'Z');  // high bit: byte > 'Z'
  const std::uint64_t fromA = low7 + ones * (0x80 - 'A');   // high bit: byte >= 'A'
  const std::uint64_t upper = (fromA ^ aboveZ) & ~x & highs;
  return x | (upper >> 2);
}

}  // namespace detail

/// True when `a` and `b` are equal with A to Z and a to z taken as the same
/// (no other byte has a case, whatever the locale). It runs for every line of
/// alias files of any size, so it compares eight bytes at a time.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Neighbouring lines mostly differ in their last bytes: a cheap reject first.
  if (!a.empty() && lowerAscii(a.back()) != lowerAscii(b.back())) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y && detail::lowerEight(x) != detail::lowerEight(y)) return false;
  }
  for (; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

/// Where `needle` (not empty) first stands in `text`, A to Z in either case;
/// npos when nowhere (and for an empty needle). The alias scans look through
/// whole read buffers with it, so it tests many places at a time for the
/// needle's first two bytes (32 a compare where the processor has AVX2,
/// else 16) and compares in full only where both may match.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle);

/// True when `text` begins with `prefix`, A to Z in either case.
inline bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

/// True when `text` ends with `suffix`, A to Z in either case.
inline bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

/// `text` with A to Z lowered.
inline std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

/// `text` with a to z raised.
inline std::string uppered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

/// `text` without blanks at either end.
inline std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace platform
