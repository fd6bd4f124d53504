// The telnet side of a raw socket on line noise and hostile negotiation: the
// same bytes give the same data and the same answers however the reads split
// them; no byte is invented and the answers never outgrow the requests; a
// stream without 0xFF passes untouched; what the door sends (0xFF doubled)
// comes back as it was, with nothing to answer; and whatever a client puts
// into a sub-negotiation or a negotiation never reaches the keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/transport/telnet.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest is split into reads, and the option
  // of the wrapped sub-negotiation below.
  const std::size_t step = 1 + data[0] % 7;
  const char option = static_cast<char>(data[0]);
  std::string_view input = fuzz::asText(data + 1, size - 1);

  std::string whole, wholeAnswers;
  kit::TelnetSession one;
  one.input(input, whole, wholeAnswers);

  std::string pieces, pieceAnswers;
  kit::TelnetSession split;
  for (std::size_t at = 0; at < input.size(); at += step) split.input(input.substr(at, step), pieces, pieceAnswers);
  FUZZ_CHECK(pieces == whole, input);
  FUZZ_CHECK(pieceAnswers == wholeAnswers, input);
  FUZZ_CHECK(whole.size() <= input.size(), input);
  FUZZ_CHECK(wholeAnswers.size() <= input.size(), input);
  if (input.find('\xff') == std::string_view::npos) {
    FUZZ_CHECK(whole == input, input);
    FUZZ_CHECK(wholeAnswers.empty(), input);
  }

  kit::TelnetSession door, fresh;
  std::string wire, back, answers;
  door.output(input, wire);
  fresh.input(wire, back, answers);
  FUZZ_CHECK(back == input, input);
  FUZZ_CHECK(answers.empty(), input);

  // The fuzzer's bytes as the data of a sub-negotiation, between two keys.
  std::string sub = "a\xff\xfa";
  sub += option;
  kit::TelnetSession escaper;
  escaper.output(input, sub);
  sub += "\xff\xf0" "b";
  std::string keys;
  kit::TelnetSession reader;
  for (std::size_t at = 0; at < sub.size(); at += step) reader.input(std::string_view(sub).substr(at, step), keys, answers);
  FUZZ_CHECK(keys == "ab", input);
  return 0;
}
