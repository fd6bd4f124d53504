// The DOS text reader under every alias, configuration and drop file: the
// lines it hands out, put back together, must be exactly the file's bytes up
// to the first Ctrl-Z without the CR of each CR LF: any other CR is a byte of
// its line. A line too long is never handed out, and passes through whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos_text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::asText(data, size);
  static const std::string path = fuzz::scratchPath("LINES.TXT");
  fuzz::writeScratch(path, input);

  // Line by line: the break dropped; a line with more bytes before its LF
  // than kMaxLineBytes read for values as an empty line marked too long,
  // and passed through as its exact bytes.
  std::string expected, passedExpected;
  const std::string_view text = input.substr(0, input.find(platform::kCtrlZ));
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t lf = text.find('\n', start);
    const bool hasLf = lf != std::string_view::npos;
    std::string_view raw = text.substr(start, hasLf ? lf - start : std::string_view::npos);
    if (raw.size() > platform::kMaxLineBytes) {
      passedExpected.append(raw).append(hasLf ? "\n" : "\r\n");
    } else {
      if (hasLf && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      expected.append(raw);
      passedExpected.append(raw).append("\r\n");
    }
    if (hasLf) expected += '\n';
    start = hasLf ? lf + 1 : text.size();
  }

  platform::DosLineReader reader;
  FUZZ_CHECK(reader.open(path) == platform::Status::Ok, path);
  std::string rebuilt, line;
  bool hadBreak = false;
  while (reader.next(line, &hadBreak)) {
    FUZZ_CHECK(line.find('\n') == std::string::npos, line);
    FUZZ_CHECK(line.find(platform::kCtrlZ) == std::string::npos, line);
    FUZZ_CHECK(line.size() <= platform::kMaxLineBytes, path);
    FUZZ_CHECK(!reader.lastLineTooLong() || line.empty(), path);
    rebuilt += line;
    if (hadBreak) rebuilt += '\n';
  }
  FUZZ_CHECK(!reader.failed(), path);
  FUZZ_CHECK(rebuilt == expected, rebuilt);
  FUZZ_CHECK(reader.stoppedAtCtrlZ() == (input.find(platform::kCtrlZ) != std::string_view::npos), path);

  // Passed through, as a rewrite of an alias file does.
  platform::DosLineReader passing(4096);
  passing.passLongLines(true);
  FUZZ_CHECK(passing.open(path) == platform::Status::Ok, path);
  std::string passed;
  std::string_view piece;
  while (passing.next(piece, &hadBreak)) {
    if (!passing.lastLineTooLong()) {
      passed.append(piece).append("\r\n");
      continue;
    }
    passed.append(piece);
    if (passing.longLineEnded() && !hadBreak) passed += "\r\n";
  }
  FUZZ_CHECK(!passing.failed(), path);
  FUZZ_CHECK(passed == passedExpected, passed);
  return 0;
}
