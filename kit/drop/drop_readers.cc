// The readers of the drop-file layouts. Every one takes what the kit needs
// by line number and leaves a field at its default when the line is missing
// or does not parse. Lines that hold the caller's password are never read.

#include <initializer_list>

#include "kit/drop/drop_file.h"
#include "kit/drop/drop_lines.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/dos_text.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kit {
namespace {

using platform::isBlank;

std::string trimmed(const std::string& text) { return std::string(platform::trimBlanks(text)); }

// Two halves of a name; a missing half leaves no stray blank.
std::string joinName(const std::string& first, const std::string& last) {
  std::string a = trimmed(first), b = trimmed(last);
  if (a.empty() || b.empty()) return a + b;
  return a + " " + b;
}

bool equalsNoCase(const std::string& text, const char* word) { return platform::equalsIgnoringCase(trimmed(text), word); }

// A minutes line that some boards fill with seconds: no caller has more than
// a day, so a count above 1440 is taken as seconds.
void minutesOrSecondsFrom(const std::vector<std::string>& lines, std::size_t n, DropInfo& info) {
  long v;
  if (dropNumber(dropLine(lines, n), v) && v >= 0) info.secondsLeft = v > 1440 ? v : v * 60;
}

void numberInto(const std::vector<std::string>& lines, std::size_t n, int& field) {
  long v;
  if (dropNumber(dropLine(lines, n), v)) field = static_cast<int>(v);
}

void numberInto(const std::vector<std::string>& lines, std::size_t n, long& field) {
  long v;
  if (dropNumber(dropLine(lines, n), v)) field = v;
}

// Time left from a line in minutes (or seconds); a negative count is not
// believed and leaves the time unknown.
bool timeFrom(const std::vector<std::string>& lines, std::size_t n, long unitSeconds, DropInfo& info) {
  long v;
  if (!dropNumber(dropLine(lines, n), v) || v < 0) return false;
  info.secondsLeft = v * unitSeconds;
  return true;
}

// "COM2:", "COM0" or a bare number: the port counted from 1, 0 for a caller
// at the board's console.
void comPortFrom(const std::string& text, DropInfo& info) {
  std::string t = trimmed(text);
  if (platform::startsWithIgnoringCase(t, "COM")) t = t.substr(3);
  long port;
  if (!dropNumber(t, port)) return;
  info.comPort = static_cast<int>(port);
  if (port == 0) info.local = true;
}

void readDoorSys(const std::string&, const std::vector<std::string>& l, DropInfo& info) {
  comPortFrom(dropLine(l, 1), info);
  numberInto(l, 2, info.baud);
  numberInto(l, 4, info.node);
  info.userName = dropLine(l, 10);
  info.location = dropLine(l, 11);
  // Line 14 is the caller's password: skipped.
  numberInto(l, 15, info.security);
  if (!timeFrom(l, 19, 60, info)) timeFrom(l, 18, 1, info);
  std::string g = dropLine(l, 20);
  if (equalsNoCase(g, "GR") || equalsNoCase(g, "RIP")) info.graphics = Graphics::Ansi;
  numberInto(l, 21, info.screenLength);
  info.sysopName = dropLine(l, 35);
  info.alias = dropLine(l, 36);
}

void readDorinfo(const std::string& path, const std::vector<std::string>& l, DropInfo& info) {
  info.systemName = dropLine(l, 1);
  info.sysopName = joinName(dropLine(l, 2), dropLine(l, 3));
  comPortFrom(dropLine(l, 4), info);
  numberInto(l, 5, info.baud);
  info.userName = joinName(dropLine(l, 7), dropLine(l, 8));
  info.location = dropLine(l, 9);
  std::string g = trimmed(dropLine(l, 10));
  if (g == "1" || g == "2") info.graphics = Graphics::Ansi;
  numberInto(l, 11, info.security);
  minutesOrSecondsFrom(l, 12, info);
  // The node is only in the file name: DORINFO3.DEF, DORINFOB.DEF.
  const std::size_t at = path.size() - 5;
  char c = platform::upperAscii(path[at]);
  if (c >= '1' && c <= '9') info.node = c - '0';
  else if (platform::isUpperAscii(c)) info.node = c - 'A' + 10;
}

void readChainTxt(const std::string&, const std::vector<std::string>& l, DropInfo& info) {
  info.alias = dropLine(l, 2);
  info.userName = dropLine(l, 3);
  numberInto(l, 10, info.screenLength);
  numberInto(l, 11, info.security);
  if (trimmed(dropLine(l, 14)) == "1") info.graphics = Graphics::Ansi;
  if (trimmed(dropLine(l, 15)) == "0") info.local = true;
  // Seconds, written "2700", "2700.00" or "    2760.00": the whole seconds count.
  timeFrom(l, 16, 1, info);
  numberInto(l, 20, info.baud);
  numberInto(l, 21, info.comPort);
  info.systemName = dropLine(l, 22);
  info.sysopName = dropLine(l, 23);
}

void readSfdoorsDat(const std::string&, const std::vector<std::string>& l, DropInfo& info) {
  info.userName = dropLine(l, 2);
  // Line 3 is the caller's password: skipped.
  long baud;
  if (dropNumber(dropLine(l, 5), baud)) {
    info.baud = baud;
    if (baud == 0) info.local = true;
  }
  numberInto(l, 6, info.comPort);
  timeFrom(l, 7, 60, info);
  if (equalsNoCase(dropLine(l, 10), "TRUE")) info.graphics = Graphics::Ansi;
  numberInto(l, 11, info.security);
  numberInto(l, 24, info.node);
  info.location = dropLine(l, 32);
}

void readCallinfoBbs(const std::string&, const std::vector<std::string>& l, DropInfo& info) {
  info.userName = dropLine(l, 1);
  info.location = dropLine(l, 3);
  numberInto(l, 4, info.security);
  timeFrom(l, 5, 60, info);
  if (equalsNoCase(dropLine(l, 6), "COLOR")) info.graphics = Graphics::Ansi;
  // Line 7 is the caller's password: skipped.
  numberInto(l, 23, info.screenLength);
  comPortFrom(dropLine(l, 29), info);
  if (equalsNoCase(dropLine(l, 28), "LOCAL")) info.local = true;
  numberInto(l, 31, info.baud);
  numberInto(l, 35, info.node);
}

// Line 4 names the board's software; WWIV writes "WWIV" and its release.
bool writtenByWwiv(const std::string& softwareLine) {
  const std::string t = trimmed(softwareLine);
  return platform::startsWithIgnoringCase(t, "WWIV") && (t.size() == 4 || isBlank(t[4]));
}

void readDoor32Sys(const std::string&, const std::vector<std::string>& l, DropInfo& info) {
  numberInto(l, 1, info.commType);
  numberInto(l, 2, info.commHandle);
  numberInto(l, 3, info.baud);
  info.userName = dropLine(l, 6);
  info.alias = dropLine(l, 7);
  numberInto(l, 8, info.security);
  // WWIV fills the minutes line with seconds (sixty times its minutes), so
  // a count of a day's minutes or less would read as sixty times too long.
  if (writtenByWwiv(dropLine(l, 4)))
    timeFrom(l, 9, 1, info);
  else
    minutesOrSecondsFrom(l, 9, info);
  long emulation;
  if (dropNumber(dropLine(l, 10), emulation)) {
    if (emulation == 2) info.graphics = Graphics::Avatar;
    else if (emulation == 1 || emulation == 3 || emulation == 4) info.graphics = Graphics::Ansi;
  }
  numberInto(l, 11, info.node);
}

// The layout table: adding a layout is a row here and its reader above. The
// rows stand in the search's order.
constexpr DropLayout kLayouts[] = {
    {DropFormat::Dorinfo, "DORINFO", "DORINFO?.DEF", readDorinfo},
    {DropFormat::ChainTxt, "CHAIN.TXT", "CHAIN.TXT", readChainTxt},
    {DropFormat::SfdoorsDat, "SFDOORS.DAT", "SFDOORS.DAT", readSfdoorsDat},
    {DropFormat::DoorSys, "DOOR.SYS", "DOOR.SYS", readDoorSys},
    {DropFormat::CallinfoBbs, "CALLINFO.BBS", "CALLINFO.BBS", readCallinfoBbs},
    {DropFormat::Door32Sys, "DOOR32.SYS", "DOOR32.SYS", readDoor32Sys},
};

// A file name against a row's name: any case, a '?' taking any one character.
bool matchesFileName(std::string_view name, std::string_view pattern) {
  if (name.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (pattern[i] != '?' && platform::upperAscii(name[i]) != pattern[i]) return false;
  return true;
}

char nodeCharacter(int node) {
  if (node >= 0 && node <= 9) return static_cast<char>('0' + node);
  if (node >= 10 && node <= 35) return static_cast<char>('A' + node - 10);
  return '1';
}

const DropLayout& layoutFor(DropFormat format) {
  for (const DropLayout& layout : kLayouts)
    if (layout.format == format) return layout;
  return kLayouts[0];
}

}  // namespace

std::span<const DropLayout> dropLayouts() { return kLayouts; }

const DropLayout* dropLayoutOf(const std::string& path) {
  const std::string name = platform::baseName(path);
  for (const DropLayout& layout : kLayouts)
    if (matchesFileName(name, layout.fileName)) return &layout;
  return nullptr;
}

std::string dropFileNameFor(const DropLayout& layout, int node) {
  std::string name = layout.fileName;
  for (char& c : name)
    if (c == '?') c = nodeCharacter(node);
  return name;
}

std::string dorinfoFileName(int node) { return dropFileNameFor(layoutFor(DropFormat::Dorinfo), node); }

DropFormat dropFormatNamed(std::string_view formatName) {
  for (const DropLayout& layout : kLayouts)
    if (platform::equalsIgnoringCase(formatName, layout.formatName)) return layout.format;
  return DropFormat::None;
}

std::string dropLine(const std::vector<std::string>& lines, std::size_t n) {
  if (n == 0 || n > lines.size()) return {};
  const std::string& line = lines[n - 1];
  std::size_t end = line.size();
  while (end > 0 && isBlank(line[end - 1])) --end;
  return line.substr(0, end);
}

bool dropNumber(const std::string& text, long& value) {
  return platform::readRequiredLong(text, platform::NumberLead::Blanks, value);
}

bool dropYes(const std::string& text) {
  std::string t = trimmed(text);
  if (t.empty()) return false;
  char c = t[0];
  return c == '1' || c == 'G' || c == 'g' || c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

void textFieldsToCp437(DropInfo& info) {
  // Each field on its own: a board may keep its own texts in one character
  // set and what callers typed in another.
  for (std::string* field : {&info.userName, &info.alias, &info.location, &info.sysopName, &info.systemName})
    *field = platform::cp437OfText(*field);
}

bool readDropFile(const std::string& path, DropInfo& info) {
  const DropLayout* layout = dropLayoutOf(path);
  if (!layout) return false;
  std::vector<std::string> lines;
  if (platform::readDosLines(path, lines) != platform::Status::Ok) return false;
  info = DropInfo{};
  info.path = path;
  info.format = layout->formatName;
  layout->read(path, lines, info);
  textFieldsToCp437(info);
  return true;
}

}  // namespace kit
