// The DOS text reader under every alias, configuration and drop file: the
// lines it hands out, put back together, must be exactly the file's bytes up
// to the first Ctrl-Z with the carriage returns taken out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos_text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::asText(data, size);
  static const std::string path = fuzz::scratchPath("LINES.TXT");
  fuzz::writeScratch(path, input);

  std::string expected;
  for (char c : input.substr(0, input.find(platform::kCtrlZ)))
    if (c != '\r') expected.push_back(c);

  platform::DosLineReader reader;
  FUZZ_CHECK(reader.open(path) == platform::Status::Ok, path);
  std::string rebuilt, line;
  bool hadBreak = false;
  while (reader.next(line, &hadBreak)) {
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, line);
    FUZZ_CHECK(line.find(platform::kCtrlZ) == std::string::npos, line);
    rebuilt += line;
    if (hadBreak) rebuilt += '\n';
  }
  FUZZ_CHECK(!reader.failed(), path);
  FUZZ_CHECK(rebuilt == expected, rebuilt);
  FUZZ_CHECK(reader.stoppedAtCtrlZ() == (input.find(platform::kCtrlZ) != std::string_view::npos), path);
  return 0;
}
