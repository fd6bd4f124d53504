#include "platform/dos_text.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/ascii.h"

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
  // The longest line read whole: kMaxLineBytes bytes before its LF, its CR
  // included.
  const std::string longLine(platform::kMaxLineBytes - 1, 'x');
  const ReadCase cases[] = {
      {"crlf", "a,b\r\nc,d\r\n", {"a,b", "c,d"}, true},
      {"lf only", "a,b\nc,d\n", {"a,b", "c,d"}, true},
      {"mixed", "a\r\nb\nc\r\n", {"a", "b", "c"}, true},
      {"no final break", "a\r\nlast", {"a", "last"}, false},
      {"ctrl-z ends the text", "a\r\nb\r\n\x1a" "c\r\n", {"a", "b"}, true},
      {"ctrl-z mid line", "a\r\nb\x1a" "c\r\n", {"a", "b"}, false},
      {"empty lines kept", "\r\n\r\nx\r\n", {"", "", "x"}, true},
      {"longest line whole", longLine + "\r\n", {longLine}, true},
      {"a bare CR is a byte of its line", "old,pat\r\nbob,c.01\rann,o.u\r\n", {"old,pat", "bob,c.01\rann,o.u"}, true},
      {"only the CR next to the LF is the break", "a\r\r\n\rb\n", {"a\r", "\rb"}, true},
      {"a CR that ends the text is a byte of its line", "a\r\nb\r", {"a", "b\r"}, false},
      {"so is one before a Ctrl-Z", "a\r\x1a" "b", {"a\r"}, false},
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

// Lines of every length around the reader's 64-byte rounds of its line-end
// search, with buffers that cut them anywhere.
TEST(DosText, LinesOfEveryShortLengthWhereverTheBufferEnds) {
  std::string bytes;
  std::vector<std::string> want;
  for (int n = 0; n <= 100; ++n) {
    want.push_back(std::string(static_cast<std::size_t>(n), static_cast<char>('a' + n % 26)));
    bytes += want.back() + (n % 3 ? "\r\n" : "\n");
  }
  harness::TempDir dir;
  dir.write("f", bytes);
  for (std::size_t size : {std::size_t{1}, std::size_t{15}, std::size_t{17}, std::size_t{64}, std::size_t{333},
                           std::size_t{1} << 16}) {
    SCOPED_TRACE(size);
    DosLineReader r(size);
    ASSERT_EQ(Status::Ok, r.open(dir.file("f")));
    std::vector<std::string> got;
    std::string_view line;
    while (r.next(line)) got.emplace_back(line);
    EXPECT_EQ(want, got);
  }
}

// The reader lists a buffer's line ends 64 bytes a round, many rounds
// ahead: text made of runs of empty lines (up to 64 line ends a round and
// more than the list holds), short and long lines, bare CRs, a Ctrl-Z and a
// last line without its break, read with buffers of any size, gives exactly
// the lines a plain split of its bytes gives.
TEST(DosText, DenseAndSparseLineEndsGiveTheLinesOfAPlainSplit) {
  std::mt19937 rng(23);
  harness::TempDir dir;
  for (int round = 0; round < 80; ++round) {
    std::string bytes;
    while (bytes.size() < 20000 + rng() % 20000) {
      switch (rng() % 4) {
        case 0: bytes.append(rng() % 700, rng() % 2 ? '\n' : '\r'); break;  // runs of line ends
        case 1: bytes.append(rng() % 400, static_cast<char>('a' + rng() % 26)); break;
        case 2: bytes += rng() % 2 ? "\r\n" : "\n"; break;
        default: bytes += "alias" + std::to_string(rng()) + ",user\r\n"; break;
      }
    }
    if (round % 4 == 0) bytes.insert(rng() % bytes.size(), 1, platform::kCtrlZ);
    if (round % 3 == 0) bytes += "last";

    // The plain split: the text ends at a Ctrl-Z; a CR right before a LF is
    // part of the break.
    const std::string_view text = std::string_view(bytes).substr(0, bytes.find(platform::kCtrlZ));
    std::vector<std::string> want;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
      want.emplace_back(text.substr(start, nl - start - (nl > start && text[nl - 1] == '\r' ? 1 : 0)));
    const bool lastBreak = start == text.size();
    if (!lastBreak) want.emplace_back(text.substr(start));

    dir.write("F", bytes);
    const std::size_t bufferSize = round % 5 == 0 ? 64 * 1024 : 1 + rng() % 3000;
    DosLineReader reader(bufferSize);
    ASSERT_EQ(Status::Ok, reader.open(dir.file("F")));
    std::vector<std::string> got;
    std::string_view line;
    bool hadBreak = true, gotBreak = true;
    while (reader.next(line, &hadBreak)) {
      got.emplace_back(line);
      gotBreak = hadBreak;
    }
    ASSERT_EQ(want, got) << "round " << round << ", buffer " << bufferSize;
    EXPECT_EQ(lastBreak, gotBreak) << "round " << round;
    EXPECT_EQ(text.size() < bytes.size(), reader.stoppedAtCtrlZ()) << "round " << round;
    EXPECT_FALSE(reader.failed());
  }
}

// Both ways of finding line feeds 64 bytes a round find exactly those a plain
// look at every byte finds, however dense: none in a block, some, every byte.
TEST(DosText, EveryWayOfFindingLineFeedsFindsTheSame) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    std::string text(rng() % 3000, 'x');
    const unsigned density = 1 + rng() % 64;  // one in `density` bytes a LF
    for (char& c : text)
      if (rng() % density == 0) c = '\n';
      else if (rng() % 7 == 0) c = static_cast<char>(rng());
    std::vector<std::size_t> want;
    for (std::size_t i = 0; i < text.size() / 64 * 64; ++i)
      if (text[i] == '\n') want.push_back(i);
    using platform::detail::LineFeedSearch;
    EXPECT_EQ(want, platform::detail::blockLineFeeds(text, LineFeedSearch::Widest)) << "round " << round;
    EXPECT_EQ(want, platform::detail::blockLineFeeds(text, LineFeedSearch::Narrow)) << "round " << round;
  }
}

// A line too long is never held: read for values it is an empty line marked
// too long; passed through, its pieces are its bytes exactly. Whatever the
// buffer's size, and wherever the line ends (LF, Ctrl-Z, end of file).
TEST(DosText, ALineTooLongIsSkippedOrPassedThroughByteForByte) {
  const std::string over(platform::kMaxLineBytes + 1, 'y');
  const std::string withCr = "x,pat.elmore\r" + std::string(platform::kMaxLineBytes, 'z') + "\r\n";
  struct LongCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // as read for values; "" for a line too long
    std::vector<bool> tooLong;
    std::string passed;  // what a pass-through copy writes (lines with CR LF)
  };
  const LongCase cases[] = {
      {"between lines", "a\r\n" + withCr + "b\r\n", {"a", "", "b"}, {false, true, false},
       "a\r\n" + withCr + "b\r\n"},
      {"at the end without a break", "a\n" + over, {"a", ""}, {false, true}, "a\r\n" + over + "\r\n"},
      {"cut by a Ctrl-Z", over + "\x1a" "hidden\r\n", {""}, {true}, over + "\r\n"},
      {"first and LF only", over + "\nb", {"", "b"}, {true, false}, over + "\nb\r\n"},
  };
  harness::TempDir dir;
  for (const auto& c : cases) {
    for (std::size_t size : {std::size_t{7}, std::size_t{4096}, std::size_t{64 * 1024}, std::size_t{300 * 1024}}) {
      SCOPED_TRACE(std::string(c.name) + " buffer " + std::to_string(size));
      dir.write("f", c.bytes);
      DosLineReader r(size);
      ASSERT_EQ(Status::Ok, r.open(dir.file("f")));
      std::vector<std::string> got;
      std::vector<bool> tooLong;
      std::string line;
      while (r.next(line)) {
        got.push_back(line);
        tooLong.push_back(r.lastLineTooLong());
      }
      EXPECT_EQ(c.lines, got);
      EXPECT_EQ(c.tooLong, tooLong);
      EXPECT_FALSE(r.failed());

      DosLineReader p(size);
      p.passLongLines(true);
      ASSERT_EQ(Status::Ok, p.open(dir.file("f")));
      std::string passed;
      std::string_view piece;
      bool hadBreak = false;
      while (p.next(piece, &hadBreak)) {
        if (p.lastLineTooLong()) {
          EXPECT_LE(piece.size(), std::max(size, platform::kMaxLineBytes));
          passed.append(piece);
          if (p.longLineEnded() && !hadBreak) passed += "\r\n";
        } else {
          passed += platform::dosLine(piece);
        }
      }
      EXPECT_TRUE(passed == c.passed) << passed.size() << " bytes instead of " << c.passed.size();
    }
  }
}

// Read for their values (configuration, drop files), lines keep no CR at all.
TEST(DosText, ReadForValuesLinesHoldNoCr) {
  harness::TempDir dir;
  dir.write("f", "Name Pat\rElmore\r\n");
  std::vector<std::string> lines;
  ASSERT_EQ(Status::Ok, platform::readDosLines(dir.file("f"), lines));
  EXPECT_EQ(std::vector<std::string>{"Name PatElmore"}, lines);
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

// A scan that skips the lines without a needle sees every line that holds
// one, and each line it sees is the plain reader's next line after those it
// skipped: on generated files of CR LF, LF and bare CRs, Ctrl-Zs, lines
// straddling the reads and lines too long, with any buffer size.
TEST(DosText, SkippingLinesWithoutANeedleMissesNoLineThatHoldsOne) {
  std::mt19937 rng(11);
  const std::string_view needles[] = {"pat", "Al"};
  auto holdsNeedle = [&](std::string_view line) {
    for (std::string_view n : needles)
      if (platform::findIgnoringCase(line, n) != std::string_view::npos) return true;
    return false;
  };
  const char* words[] = {"pat", "PAT", "pa", "at", "al", "aL", "x", ",", " ", "\t", "\r", "bob", "a"};
  harness::TempDir dir;
  int seen = 0, skipped = 0;
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    const int lines = 200 + static_cast<int>(rng() % 2000);
    for (int i = 0; i < lines; ++i) {
      if (rng() % 500 == 0) bytes += std::string(platform::kMaxLineBytes + rng() % 50, rng() % 2 ? 'p' : 'q');
      for (int w = static_cast<int>(rng() % 6); w > 0; --w) bytes += words[rng() % std::size(words)];
      bytes += rng() % 3 ? "\r\n" : "\n";
    }
    if (round % 5 == 0) bytes.insert(rng() % bytes.size(), 1, platform::kCtrlZ);
    if (round % 7 == 0) bytes.resize(bytes.size() - 1 - rng() % 3);  // a last line without its break
    dir.write("F", bytes);
    const std::size_t bufferSize = round % 3 == 0 ? 64 * 1024 : 1 + rng() % 4096;

    DosLineReader plain(bufferSize);
    ASSERT_EQ(Status::Ok, plain.open(dir.file("F")));
    std::vector<std::string> all;
    std::vector<bool> tooLong;
    std::string line;
    while (plain.next(line)) {
      all.push_back(line);
      tooLong.push_back(plain.lastLineTooLong());
    }

    DosLineReader fast(bufferSize);
    ASSERT_EQ(Status::Ok, fast.open(dir.file("F")));
    std::size_t j = 0;
    std::string_view view;
    while (fast.skipLinesWithout(needles), fast.next(view)) {
      // The plain lines passed over on the way to this one hold no needle.
      while (j < all.size() && !(all[j] == view && tooLong[j] == fast.lastLineTooLong())) {
        ASSERT_FALSE(holdsNeedle(all[j])) << "round " << round << " skipped line " << j << ": " << all[j];
        ++j, ++skipped;
      }
      ASSERT_LT(j, all.size()) << "round " << round << ": a line the plain reader never gave: " << view;
      ++j, ++seen;
    }
    for (; j < all.size(); ++j, ++skipped) ASSERT_FALSE(holdsNeedle(all[j])) << "round " << round;
    EXPECT_EQ(plain.stoppedAtCtrlZ(), fast.stoppedAtCtrlZ()) << "round " << round;
    EXPECT_EQ(plain.failed(), fast.failed()) << "round " << round;
  }
  // Both paths were taken, many times.
  EXPECT_GT(seen, 10000);
  EXPECT_GT(skipped, 10000);
}

TEST(DosText, SkippingDoesNothingForAnEmptyNeedleOrOneWithALineFeed) {
  harness::TempDir dir;
  dir.write("F", "a\r\nb\r\nc\r\n");
  for (std::string_view n : {std::string_view(""), std::string_view("b\n")}) {
    DosLineReader reader;
    ASSERT_EQ(Status::Ok, reader.open(dir.file("F")));
    const std::string_view needles[] = {n};
    std::string_view line;
    std::vector<std::string> got;
    while (reader.skipLinesWithout(needles), reader.next(line)) got.emplace_back(line);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), got);
  }
}

}  // namespace
