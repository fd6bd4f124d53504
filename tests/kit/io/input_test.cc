// Bytes to keys, and keys to a line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/input/key_decoder.h"
#include "kit/input/line_editor.h"
#include "kit/transport/telnet.h"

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

// A letter typed in UTF-8 is one PC character, and a PC letter with an
// accent that the line does not take becomes its plain letters: josé typed
// on a UTF-8 terminal or on a PC one is "jose". Bytes that are no valid UTF-8
// sequence stay PC characters, each on its own.
TEST(LineEditor, LettersTypedInUtf8OrWithAccents) {
  struct Case {
    const char* label;
    std::string typed;
    int max;
    int high;
    std::string line, echo;
  } cases[] = {
      {"e acute in UTF-8", "jos\xC3\xA9\r", 30, 127, "jose", "jose"},
      {"e acute in CP437", "jos\x82\r", 30, 127, "jose", "jose"},
      {"capital, n tilde", "\xC3\x89mile N\xC3\xBA\xC3\xB1" "ez\r", 30, 127, "emile Nunez", "emile Nunez"},
      {"sharp s is two letters", "gro\xC3\x9F\r", 30, 127, "gross", "gross"},
      {"two letters fit or none", "abc\xC3\x9F\r", 4, 127, "abc", "abc"},
      {"no PC form: left out", "a\xE2\x82\xAC" "b\xF0\x9F\x98\x80" "c\r", 30, 127, "abc", "abc"},
      {"o with stroke: none in CP437", "s\xC3\xB8ren\r", 30, 127, "sren", "sren"},
      {"a PC sign is no letter", "a\xC3\xB7" "b\r", 30, 127, "ab", "ab"},
      {"Backspace takes the letter", "jos\xC3\xA9\x08x\r", 30, 127, "josx", "jose\b \bx"},
      {"cut short by a key", "a\xC3(b\r", 30, 127, "a(b", "a(b"},
      {"cut short by Enter", "a\xC3\r", 30, 127, "a", "a"},
      {"cut short by Backspace", "ab\xC3\x08\r", 30, 127, "a", "ab\b \b"},
      // Where the line takes PC characters, the UTF-8 one comes as its byte.
      {"UTF-8 to its PC byte", "\xC3\xA9\xE2\x95\x94\r", 30, 255, "\x82\xC9", "\x82\xC9"},
      {"overlong stays PC bytes", "\xC0\xAF\xE0\x80\x8A\r", 30, 255, "\xC0\xAF\xE0\x80\x8A", "\xC0\xAF\xE0\x80\x8A"},
      {"surrogate stays PC bytes", "\xED\xA0\x80\r", 30, 255, "\xED\xA0\x80", "\xED\xA0\x80"},
      {"lead then a lead", "\xC3\xC3\xA9\r", 30, 255, "\xC3\x82", "\xC3\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LineResult r = edit(c.typed, c.max, 32, static_cast<unsigned char>(c.high));
    EXPECT_EQ(c.line, r.line);
    EXPECT_EQ(c.echo, r.echo);
    EXPECT_TRUE(r.done);
  }
}

struct Telnet {
  std::string data, answers;
};

Telnet telnetInChunks(std::string_view bytes, std::size_t chunk) {
  TelnetSession t;
  Telnet out;
  for (std::size_t i = 0; i < bytes.size(); i += chunk) t.input(bytes.substr(i, chunk), out.data, out.answers);
  return out;
}

TEST(TelnetSession, RemovesCommandsInAnySplit) {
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
      // A window size report whose bytes look like keys.
      {"\xff\xfa\x1f\x01\x41\x00\x19\xff\xf0" "q"s, "q"},
      // The compression marker: the client's next bytes are still read as
      // they came, not inflated.
      {"a\xff\xfa\x56\xff\xf0" "bc\xff\xff" "d", "abc\xff" "d"},
      // A sub-negotiation longer than the library keeps is still no key.
      {"x\xff\xfa\x18" + std::string(20000, 'k') + "\xff\xff\xff\xf0" "y", "xy"},
  };
  for (const auto& c : cases)
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}, std::size_t{4096}})
      EXPECT_EQ(c.data, telnetInChunks(c.wire, chunk).data)
          << testing::PrintToString(c.wire.substr(0, 40)) << " chunk " << chunk;
}

TEST(TelnetSession, DoublesIacOnOutput) {
  TelnetSession t;
  std::string wire;
  t.output("a\xff" "b\xff\xff", wire);
  EXPECT_EQ("a\xff\xff" "b\xff\xff\xff\xff", wire);
  wire.clear();
  t.output("plain", wire);
  EXPECT_EQ("plain", wire);
}

// What the door offers at the start, and how it answers a client: agreed
// options once, refusals for what it does not do, and nothing where the
// state does not change, so that no request starts a loop.
TEST(TelnetSession, OffersCharacterModeAndAnswersOnlyChanges) {
  using namespace std::string_literals;
  const std::string willEcho = "\xff\xfb\x01", willSga = "\xff\xfb\x03", doSga = "\xff\xfd\x03";
  {
    TelnetSession t;
    std::string wire;
    t.start(wire);
    EXPECT_EQ(willEcho + willSga + doSga, wire);
  }
  struct Case {
    const char* name;
    std::string client;   // what the client sends after the offers
    std::string answers;  // what the door sends back
  } cases[] = {
      {"the client agrees: nothing to answer", "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03", ""},
      {"the client refuses echo: accepted silently", "\xff\xfe\x01", ""},
      {"agreement repeated: still nothing", "\xff\xfd\x01\xff\xfd\x01\xff\xfd\x01", ""},
      {"a client wanting to echo itself is told no", "\xff\xfb\x01", "\xff\xfe\x01"},
      {"line mode refused", "\xff\xfb\x22", "\xff\xfe\x22"},
      {"timing mark refused", "\xff\xfd\x06", "\xff\xfc\x06"},
      {"window size and terminal type accepted", "\xff\xfb\x1f\xff\xfb\x18", "\xff\xfd\x1f\xff\xfd\x18"},
      {"window size accepted once", "\xff\xfb\x1f\xff\xfb\x1f", "\xff\xfd\x1f"},
      {"binary accepted both ways", "\xff\xfd\x00\xff\xfb\x00"s, "\xff\xfb\x00\xff\xfd\x00"s},
      {"echo off, then on again", "\xff\xfd\x01\xff\xfe\x01\xff\xfd\x01", "\xff\xfc\x01\xff\xfb\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetSession t;
    std::string wire, data;
    t.start(wire);
    wire.clear();
    t.input(c.client, data, wire);
    EXPECT_EQ(c.answers, wire);
    EXPECT_EQ("", data);
  }
}

}  // namespace
}  // namespace kit
