#include "platform/dos_text.h"

#include <gtest/gtest.h>

#include "tests/harness/process.h"

using platform::DosLineReader;
using platform::Status;

namespace {

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
  bool lastHadBreak;
};

TEST(DosText, ReadsLinesAsDosTextWhateverTheLineEnds) {
  const std::string longLine(100000, 'x');
  const ReadCase cases[] = {
      {"crlf", "a,b\r\nc,d\r\n", {"a,b", "c,d"}, true},
      {"lf only", "a,b\nc,d\n", {"a,b", "c,d"}, true},
      {"mixed", "a\r\nb\nc\r\n", {"a", "b", "c"}, true},
      {"no final break", "a\r\nlast", {"a", "last"}, false},
      {"ctrl-z ends the text", "a\r\nb\r\n\x1a" "c\r\n", {"a", "b"}, true},
      {"ctrl-z mid line", "a\r\nb\x1a" "c\r\n", {"a", "b"}, false},
      {"empty lines kept", "\r\n\r\nx\r\n", {"", "", "x"}, true},
      {"long line whole", longLine + "\r\n", {longLine}, true},
      {"empty file", "", {}, true},
  };
  harness::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("f", c.bytes);
    DosLineReader r;
    ASSERT_EQ(Status::Ok, r.open(dir.file("f")));
    std::vector<std::string> got;
    std::string line;
    bool hadBreak = true, lastBreak = true;
    while (r.next(line, &hadBreak)) {
      got.push_back(line);
      lastBreak = hadBreak;
    }
    EXPECT_EQ(c.lines, got);
    EXPECT_EQ(c.lastHadBreak, lastBreak);
    EXPECT_FALSE(r.failed());
  }
}

TEST(DosText, MissingIsNotFoundAndDirectoryIsError) {
  harness::TempDir dir;
  DosLineReader r;
  EXPECT_EQ(Status::NotFound, r.open(dir.file("nothing")));
  EXPECT_EQ(Status::Error, r.open(dir.path()));
  std::vector<std::string> lines;
  EXPECT_EQ(Status::NotFound, platform::readDosLines(dir.file("nothing"), lines));
}

TEST(DosText, WritesCrLf) {
  EXPECT_EQ("pat.elmore,elmo\r\n", platform::dosLine("pat.elmore,elmo"));
  EXPECT_EQ("\r\n", platform::dosLine(""));
}

}  // namespace
