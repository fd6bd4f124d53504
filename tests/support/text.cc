/*
 * Turns lists, terminal bytes and logs into plain values to compare; the functions share no state
 * and leave their input unchanged.
 */
#include "tests/support/text.h"

#include <cctype>

namespace support {

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string plainText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?')) ++j;
      // Only a sequence ended by a letter is dropped; a cut-off one stays in the output. In ESC
      // "[1;31mHi" j stops at 6, the "m", and the loop's ++i resumes at "H".
      if (j < bytes.size() && std::isalpha(static_cast<unsigned char>(bytes[j]))) {
        i = j;
        continue;
      }
    }
    out += bytes[i];
  }
  return out;
}

std::string shown(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

int countOf(std::string_view in, std::string_view text) {
  int n = 0;
  // Stepping by one finds overlaps: "aa" occurs twice in "aaa". An empty text counts in.size() + 1
  // times.
  for (std::size_t at = in.find(text); at != std::string_view::npos; at = in.find(text, at + 1)) ++n;
  return n;
}

std::vector<std::string> aliasLines(std::string_view log) {
  // "YYYY-MM-DD HH:MM:SS  " comes first, as on every line of the log.
  constexpr std::size_t kStamp = 21;
  std::vector<std::string> lines;
  while (!log.empty()) {
    const std::size_t lf = log.find('\n');
    std::string_view line = log.substr(0, lf);
    // A last line without LF empties the log, which ends the loop.
    log = lf == std::string_view::npos ? std::string_view() : log.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The size check comes first because substr throws when the line is shorter than the stamp.
    if (line.size() > kStamp && line.substr(kStamp, 6) == "alias ") lines.emplace_back(line.substr(kStamp));
  }
  return lines;
}

}  // namespace support
