// Bytes to keys, and keys to a line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/input/key_decoder.h"
#include "kit/input/line_editor.h"
#include "kit/transport/telnet_filter.h"

namespace kit {
namespace {

// Keys as a compact text: a character as itself, E Enter, B Backspace,
// X lone ESC, S a special key, A<c> an Alt key.
std::string describe(const std::vector<Key>& keys) {
  std::string s;
  for (const Key& k : keys) {
    switch (k.kind) {
      case Key::Char: s += static_cast<char>(k.ch); break;
      case Key::Enter: s += 'E'; break;
      case Key::Backspace: s += 'B'; break;
      case Key::Escape: s += 'X'; break;
      case Key::Special: s += 'S'; break;
      case Key::Alt: s += 'A'; s += static_cast<char>(k.ch); break;
    }
  }
  return s;
}

std::string decodeWhole(std::string_view bytes) {
  KeyDecoder d;
  std::vector<Key> keys;
  d.feed(bytes, keys);
  d.timeout(keys);
  return describe(keys);
}

std::string decodeByteByByte(std::string_view bytes) {
  KeyDecoder d;
  std::vector<Key> keys;
  for (char c : bytes) d.feed(std::string_view(&c, 1), keys);
  d.timeout(keys);
  return describe(keys);
}

TEST(KeyDecoder, SameKeysWholeOrOneByteAtATime) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    const char* keys;
  } cases[] = {
      {"ab\r", "abE"},
      {"a\r\nb", "aEb"},
      {"a\r\0b"s, "aEb"},
      {"a\nb", "aEb"},
      {"\r\r\n\n", "EEE"},
      {"\r\n\r\n", "EE"},
      {"x\x08y\x7f", "xByB"},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "SSSS"},
      {"\x1bOP\x1b[15~\x1b[1;5A", "SSS"},
      {"a\0Hb\0\x4b"s, "aSbS"},
      {"\x1bh\x1b" "D", "AhAD"},
      {"\x1b", "X"},
      {"\x1b\x1b[A", "XS"},
      {"\x1b\r", "XE"},
      // However long a sequence is, none of its bytes reach a line.
      {"\x1b[" + std::string(400, '1') + ";2~z", "Sz"},
      // A control byte cuts a broken sequence short and still counts.
      {"\x1b[12\rx", "SEx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.keys, decodeWhole(c.bytes)) << testing::PrintToString(c.bytes);
    EXPECT_EQ(c.keys, decodeByteByByte(c.bytes)) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, LoneEscapeWaitsForTheTimer) {
  KeyDecoder d;
  std::vector<Key> keys;
  d.feed("\x1b", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(d.escapePending());
  d.feed("[", keys);
  EXPECT_FALSE(d.escapePending());
  d.feed("A", keys);
  EXPECT_EQ("S", describe(keys));
}

struct LineResult {
  std::string line, echo;
  bool done;
};

LineResult edit(std::string_view bytes, int max, unsigned char low, unsigned char high) {
  KeyDecoder d;
  LineEditor e(max, low, high);
  std::vector<Key> keys;
  d.feed(bytes, keys);
  LineResult r{"", "", false};
  for (const Key& k : keys)
    if (!r.done) r.done = e.feed(k, r.echo);
  r.line = e.line();
  return r;
}

TEST(LineEditor, EditsAndLimits) {
  using namespace std::string_literals;
  struct Case {
    std::string typed;
    int max;
    int low, high;
    const char* line;
    const char* echo;
    bool done;
  } cases[] = {
      {"Pat\r", 30, 32, 127, "Pat", "Pat", true},
      {"abcdef\r", 3, 32, 127, "abc", "abc", true},
      {"abc\x08\x08x\r", 30, 32, 127, "ax", "abc\b \b\b \bx", true},
      {"\x08\x08" "a\r", 30, 32, 127, "a", "a", true},
      {"a\x1b[Ab\x1b[Dc\r", 30, 32, 127, "abc", "abc", true},
      {"a\0Hb\0Kc\r"s, 30, 32, 127, "abc", "abc", true},
      {"a\tb\x01" "c\xe9\r", 30, 32, 127, "abc", "abc", true},
      {"09az\r", 30, '0', '9', "09", "09", true},
      {"\xe9\xff\r", 30, 32, 255, "\xe9\xff", "\xe9\xff", true},
      {"abc", 30, 32, 127, "abc", "abc", false},
      {"ab\r\ncd", 30, 32, 127, "ab", "ab", true},
      {"\r", 30, 32, 127, "", "", true},
      {"abc\r", 0, 32, 127, "", "", true},
      // Full line: Backspace still works and frees a place.
      {"abcd\x08" "xy\r", 3, 32, 127, "abx", "abc\b \bx", true},
  };
  for (const auto& c : cases) {
    LineResult r = edit(c.typed, c.max, static_cast<unsigned char>(c.low), static_cast<unsigned char>(c.high));
    EXPECT_EQ(c.line, r.line) << testing::PrintToString(c.typed);
    EXPECT_EQ(c.echo, r.echo) << testing::PrintToString(c.typed);
    EXPECT_EQ(c.done, r.done) << testing::PrintToString(c.typed);
  }
}

std::string filterInChunks(std::string_view bytes, std::size_t chunk) {
  TelnetFilter f;
  std::string data;
  for (std::size_t i = 0; i < bytes.size(); i += chunk) f.input(bytes.substr(i, chunk), data);
  return data;
}

TEST(TelnetFilter, RemovesCommandsInAnySplit) {
  using namespace std::string_literals;
  struct Case {
    std::string wire;
    std::string data;
  } cases[] = {
      {"abc", "abc"},
      {"a\xff\xff" "b", "a\xff" "b"},
      {"\xff\xfb\x01" "a\xff\xfd\x03" "b\xff\xfc\x22\xff\xfe\x1f" "c", "abc"},
      {"x\xff\xfa\x18\x00VT100\xff\xf0y"s, "xy"},
      // Inside a sub-negotiation IAC IAC is data of the option, not ours.
      {"x\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0y"s, "xy"},
      {"a\xff\xf1" "b\xff\xf9" "c", "abc"},
      {"\r\0a"s, "\r\0a"s},
  };
  for (const auto& c : cases)
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}})
      EXPECT_EQ(c.data, filterInChunks(c.wire, chunk)) << testing::PrintToString(c.wire) << " chunk " << chunk;
}

TEST(TelnetFilter, DoublesIacOnOutput) {
  EXPECT_EQ("a\xff\xff" "b\xff\xff\xff\xff", TelnetFilter::output("a\xff" "b\xff\xff"));
  EXPECT_EQ("plain", TelnetFilter::output("plain"));
}

}  // namespace
}  // namespace kit
