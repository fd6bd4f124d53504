// The configuration reader on a sysop's hand-edited file: whatever the bytes,
// the door's keyword handler sees an upper-cased keyword of at most 32
// characters and a value without comment, line end or trailing blanks, and
// the number forms stay inside 16 bits.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/config/config_reader.h"
#include "kit/settings.h"
#include "platform/ascii.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

void checkKeywordLine(const std::string& keyword, const std::string& value) {
  FUZZ_CHECK(!keyword.empty() && keyword.size() <= 32, keyword);
  for (char c : keyword) {
    FUZZ_CHECK(!platform::isLowerAscii(c), keyword);
    FUZZ_CHECK(!isBlank(c) && c != ';' && c != '\r' && c != '\n', keyword);
  }
  FUZZ_CHECK(value.size() <= 256, value);
  FUZZ_CHECK(value.find_first_of(";\r\n") == std::string::npos, value);
  FUZZ_CHECK(value.empty() || (!isBlank(value.front()) && !isBlank(value.back())), value);
}

void checkNumberForms(const std::string& value) {
  int n = kit::doorInteger(value);
  // Only a minus sign and digits make a number negative or non-zero.
  FUZZ_CHECK(n >= 0 || value.find('-') != std::string::npos, value);
  FUZZ_CHECK(n == 0 || value.find_first_of("0123456789") != std::string::npos, value);
  n = kit::kitNumber(value);
  FUZZ_CHECK(n >= SHRT_MIN && n <= SHRT_MAX, value);
  int start = -1, end = -1;
  kit::kitTimeRange(value, start, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::asText(data, size);
  static const std::string path = fuzz::scratchPath("VELMO.CFG");
  fuzz::writeScratch(path, input);

  int lines = 0;
  auto handler = [&](const std::string& keyword, const std::string& value, kit::Config&) {
    ++lines;
    checkKeywordLine(keyword, value);
    checkNumberForms(value);
  };
  kit::KitSettings s;
  kit::ConfigFile file = kit::readConfiguration(path, handler);
  FUZZ_CHECK(file.found, path);
  s.config = file.config;
  // A file of n bytes can hold at most n keyword lines.
  FUZZ_CHECK(static_cast<std::size_t>(lines) <= size, path);
  kit::applyLateSettings(s, static_cast<int>(size % 7));
  return 0;
}
