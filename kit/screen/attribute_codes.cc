#include "kit/screen/attribute_codes.h"

#include "platform/pc_colour.h"

namespace kit {
namespace {

using platform::ansiColourOf;

void addParam(std::string& params, int value) {
  if (!params.empty()) params += ';';
  params += std::to_string(value);
}

std::string ansiColour(int current, int next) {
  const int fg = next & 7, bg = (next >> 4) & 7;
  const bool bright = next & 0x08, blink = next & 0x80;
  std::string params;
  // ANSI.SYS cannot switch intensity or blink off on its own: clearing either
  // bit means a reset and a rebuild of the whole attribute.
  if (current < 0 || ((current & 0x08) && !bright) || ((current & 0x80) && !blink)) {
    // Appended to the empty string rather than assigned: GCC 12 at -O3 warns
    // (-Wrestrict, a false positive) on the assignment of a literal here.
    params += '0';
    if (bright) addParam(params, 1);
    if (blink) addParam(params, 5);
    addParam(params, 30 + ansiColourOf(fg));
    addParam(params, 40 + ansiColourOf(bg));
  } else {
    if (bright && !(current & 0x08)) addParam(params, 1);
    if (blink && !(current & 0x80)) addParam(params, 5);
    if ((current & 7) != fg) addParam(params, 30 + ansiColourOf(fg));
    if (((current >> 4) & 7) != bg) addParam(params, 40 + ansiColourOf(bg));
  }
  return "\x1b[" + params + "m";
}

}  // namespace

std::string colourCode(Graphics g, int current, int next) {
  next &= 0xff;
  if (g == Graphics::Plain || current == next) return {};
  if (g == Graphics::Ansi) return ansiColour(current, next);
  // AVATAR: ^V ^A takes the attribute without its blink bit; ^V ^B adds blink.
  std::string out = "\x16\x01";
  out += static_cast<char>(next & 0x7f);
  if (next & 0x80) out += "\x16\x02";
  return out;
}

std::string cursorCode(Graphics g, int row, int column) {
  if (row < 1) row = 1;
  if (column < 1) column = 1;
  if (g == Graphics::Ansi) return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  if (g == Graphics::Avatar) {
    if (row > 255) row = 255;
    if (column > 255) column = 255;
    std::string out = "\x16\x08";
    out += static_cast<char>(row);
    out += static_cast<char>(column);
    return out;
  }
  return {};
}

std::string clearCode(Graphics g) {
  if (g == Graphics::Ansi) return "\x1b[2J\x1b[H";
  return "\x0c";
}

int attributeAfterClear(Graphics g, int current) {
  // An AVATAR terminal resets its attribute to cyan on a form feed; ANSI
  // erases with the attribute in force and keeps it.
  if (g == Graphics::Avatar) return 0x03;
  return current;
}

}  // namespace kit
