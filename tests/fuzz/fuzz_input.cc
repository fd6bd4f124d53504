// The caller's keys: the key decoder on line noise gives the same keys however
// the bytes are split across reads, and the line editor fed those keys never
// holds more than its length or a byte outside its range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/input/key_decoder.h"
#include "kit/input/line_editor.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<kit::Key> decode(std::string_view input, std::size_t step) {
  kit::KeyDecoder decoder;
  std::vector<kit::Key> keys;
  for (std::size_t at = 0; at < input.size(); at += step) decoder.feed(input.substr(at, step), keys);
  decoder.timeout(keys);
  FUZZ_CHECK(!decoder.escapePending(), input);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t step = 1 + data[0] % 5;
  const int maxLength = 1 + data[1] % 40;
  const unsigned char lowest = data[2] & 0x7f ? 32 : 1;
  std::string_view input = fuzz::asText(data + 3, size - 3);

  std::vector<kit::Key> keys = decode(input, input.size() + 1);
  FUZZ_CHECK(decode(input, step) == keys, input);
  FUZZ_CHECK(keys.size() <= input.size() + 1, input);

  kit::LineEditor editor(maxLength, lowest, 126);
  std::string echo;
  for (const kit::Key& key : keys) {
    bool done = editor.feed(key, echo);
    const std::string& line = editor.line();
    FUZZ_CHECK(line.size() <= static_cast<std::size_t>(maxLength), line);
    for (unsigned char c : line) FUZZ_CHECK(c >= lowest && c <= 126, line);
    if (done) {
      FUZZ_CHECK(key.kind == kit::Key::Enter, line);
      break;
    }
  }
  return 0;
}
