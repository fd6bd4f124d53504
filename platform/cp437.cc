/*
 * Converts between code page 437 and Unicode through one table for the upper 128 bytes, with ASCII
 * unchanged both ways. cp437OfText() has readsAsUtf8() judge the whole text before utf8ToCp437()
 * decodes it and looks each character up, so a text is either converted throughout or copied byte
 * for byte.
 */
#include "platform/cp437.h"

#include "platform/utf8.h"

namespace platform {
namespace {

// Bytes 0x80 to 0xFF of code page 437, in order.
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

char32_t cp437ToUnicode(unsigned char b) { return b < 0x80 ? b : kHigh[b - 0x80]; }

int unicodeToCp437(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  // The index is the byte less 0x80: U+00E9 stands at index 2 and gives 0x82.
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return -1;
}

const char* cp437PlainLetters(unsigned char b) {
  // 0x80 to 0xA5: the accented Latin letters of the PC set, in its order.
  static constexpr const char* kLetters[] = {
      "c", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "a",  "a",
      "e", "ae", "ae", "o", "o", "o", "u", "u", "y", "o", "u", "", "", "", "", "f",
      "a", "i", "o", "u", "n", "n"};
  // The upper bound must match the table's 38 entries; the currency signs 0x9B to 0x9E hold empty
  // strings to keep the later letters in place.
  if (b >= 0x80 && b <= 0xA5) return kLetters[b - 0x80];
  return b == 0xE1 ? "ss" : "";
}

std::string utf8ToCp437(std::string_view text) {
  std::string out;
  // Room enough: a character takes at least one byte of UTF-8 and gives one byte here.
  out.reserve(text.size());
  for (char32_t cp : decodeUtf8(text)) {
    const int b = unicodeToCp437(cp);
    out += static_cast<char>(b < 0 ? '?' : b);
  }
  return out;
}

bool readsAsUtf8(std::string_view text) {
  bool multiByte = false;
  while (!text.empty()) {
    char32_t cp;
    const std::size_t n = decodeFirstUtf8(text, cp);
    // The replacement character itself, written in UTF-8, is valid text.
    if (cp == kReplacementCharacter && text.substr(0, n) != "\xEF\xBF\xBD") return false;
    multiByte = multiByte || n > 1;
    text.remove_prefix(n);
  }
  return multiByte;
}

std::string cp437OfText(std::string_view text) {
  // The bytes 0xC3 0xA9 become the single byte 0x82, while a lone 0x82 is invalid UTF-8 and stays
  // as it is.
  return readsAsUtf8(text) ? utf8ToCp437(text) : std::string(text);
}

}  // namespace platform
