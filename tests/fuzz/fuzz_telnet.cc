// The telnet filter on line noise and hostile negotiation: the same bytes give
// the same data however the reads split them, no byte is invented, a stream
// without 0xFF passes untouched, and what the door sends (0xFF doubled) comes
// back as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/transport/telnet_filter.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest is split into reads.
  const std::size_t step = 1 + data[0] % 7;
  std::string_view input = fuzz::asText(data + 1, size - 1);

  std::string whole;
  kit::TelnetFilter one;
  one.input(input, whole);

  std::string pieces;
  kit::TelnetFilter split;
  for (std::size_t at = 0; at < input.size(); at += step) split.input(input.substr(at, step), pieces);
  FUZZ_CHECK(pieces == whole, input);
  FUZZ_CHECK(whole.size() <= input.size(), input);
  if (input.find('\xff') == std::string_view::npos) FUZZ_CHECK(whole == input, input);

  std::string back;
  kit::TelnetFilter fresh;
  fresh.input(kit::TelnetFilter::output(input), back);
  FUZZ_CHECK(back == input, input);
  return 0;
}
