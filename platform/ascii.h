#pragma once
// The few text rules every file format here shares: blanks are the space and
// the tab, and letter case means the letters A to Z only (bytes above 127 are
// the PC character set and never change case).

#include <string>
#include <string_view>

namespace platform {

/// The space or the tab.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

/// A to Z lowered; every other byte as it is.
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// a to z raised; every other byte as it is.
inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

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
