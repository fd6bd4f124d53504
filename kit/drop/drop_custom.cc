// The sysop's custom drop file: one CustomFileLine word per line of the
// file, in order, telling what that line holds.

#include <string>
#include <vector>

#include "kit/drop/drop_file.h"
#include "kit/drop/drop_lines.h"
#include "platform/ascii.h"
#include "platform/dos_text.h"

namespace kit {
namespace {

// What the custom lines have said so far; names come in halves.
struct CustomReading {
  // Refers to the caller's DropInfo, so each line's value lands there at once.
  DropInfo& info;
  std::string first, last, sysopFirst, sysopLast;
  // Only noted while lines are read; readCustomDropFile turns them into one graphics mode at the
  // end.
  bool ansi = false, avatar = false;
};

std::string joinHalves(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a + b;
  return a + " " + b;
}

// A negative or unreadable count leaves secondsLeft as it was. "45" with a unit of 60 gives 2700.
void timeLine(const std::string& text, long unitSeconds, DropInfo& info) {
  long v;
  if (dropNumber(text, v) && v >= 0) info.secondsLeft = v * unitSeconds;
}

// "COM2", "2" or "0": the port counted from 1, 0 at the board's console.
void comPortLine(const std::string& text, long offset, DropInfo& info) {
  std::string t = text;
  // The COM prefix is tested at the very start of the text, so leading blanks must go first.
  std::size_t b = t.find_first_not_of(" \t");
  t = b == std::string::npos ? "" : t.substr(b);
  if (platform::startsWithIgnoringCase(t, "COM")) t = t.substr(3);
  long port;
  if (!dropNumber(t, port)) return;
  info.comPort = static_cast<int>(port + offset);
  // Tests the port after the offset: FOSSILPORT "0" becomes port 1 and is not local, while COMPORT
  // "0" is. Other ports leave `local` alone.
  if (info.comPort == 0) info.local = true;
}

// True means the word was a name word and is used up, even when its text is empty; customLine then
// looks no further.
bool nameLine(CustomReading& r, const std::string& word, const std::string& text) {
  DropInfo& info = r.info;
  if (word == "USERNAME") {
    info.userName = text;
    // A full name drops halves read earlier, so a later USERLASTNAME does not join a stale first
    // name.
    r.first.clear();
    r.last.clear();
  } else if (word == "USERFIRSTNAME" || word == "USERLASTNAME") {
    (word == "USERFIRSTNAME" ? r.first : r.last) = text;
    // Joined anew after either half, so the halves may come in any order and one alone still gives
    // a name.
    info.userName = joinHalves(r.first, r.last);
  } else if (word == "SYSOPNAME") {
    info.sysopName = text;
    r.sysopFirst.clear();
    r.sysopLast.clear();
  } else if (word == "SYSOPFIRSTNAME" || word == "SYSOPLASTNAME") {
    (word == "SYSOPFIRSTNAME" ? r.sysopFirst : r.sysopLast) = text;
    info.sysopName = joinHalves(r.sysopFirst, r.sysopLast);
  } else if (word == "ALIAS") {
    info.alias = text;
  } else if (word == "CITY") {
    info.location = text;
  } else if (word == "SYSTEMNAME") {
    info.systemName = text;
  } else {
    return false;
  }
  return true;
}

// Words match in exact case. A number that does not parse falls through the chain and leaves its
// field unchanged.
void customLine(CustomReading& r, const std::string& word, const std::string& text) {
  DropInfo& info = r.info;
  long v;
  if (nameLine(r, word, text)) return;
  if (word == "COMPORT") comPortLine(text, 0, info);
  // FOSSIL ports are counted from 0.
  else if (word == "FOSSILPORT") comPortLine(text, 1, info);
  else if (word == "MODEMBPS" && dropNumber(text, v)) info.baud = v;
  else if (word == "LOCALMODE") info.local = dropYes(text);
  else if (word == "HOURSLEFT") timeLine(text, 3600, info);
  else if (word == "MINUTESLEFT") timeLine(text, 60, info);
  else if (word == "SECONDSLEFT") timeLine(text, 1, info);
  // A terminal that shows RIP graphics shows ANSI too.
  else if (word == "ANSI" || word == "RIP") r.ansi = r.ansi || dropYes(text);
  else if (word == "AVATAR") r.avatar = dropYes(text);
  else if (word == "SCREENLENGTH" && dropNumber(text, v)) info.screenLength = static_cast<int>(v);
  else if (word == "SECURITY" && dropNumber(text, v)) info.security = static_cast<int>(v);
  else if (word == "NODE" && dropNumber(text, v)) info.node = static_cast<int>(v);
  // IGNORE, PAGEPAUSING, SCREENCLEARING and unknown words: nothing the kit keeps.
}

}  // namespace

bool readCustomDropFile(const Config& s, DropInfo& info) {
  if (s.localMode || s.customFileName.empty()) return false;
  std::vector<std::string> lines;
  if (platform::readDosLines(s.customFileName, lines) != platform::Status::Ok) return false;
  // Reset only once the file has been read, so every failure above leaves the caller's `info`
  // intact.
  info = DropInfo{};
  info.path = s.customFileName;
  info.format = "CUSTOM";
  info.userName = "Unknown User";
  info.location = "Unknown Location";
  CustomReading r{info, {}, {}, {}, {}};
  // Stops at the shorter list: with five words and three lines, the last two words are not applied
  // and their fields keep their defaults.
  for (std::size_t i = 0; i < s.customFileLines.size() && i < lines.size(); ++i)
    customLine(r, s.customFileLines[i], dropLine(lines, i + 1));
  // Decided after the loop so that Avatar wins over ANSI whatever the order of their lines.
  if (r.avatar) info.graphics = Graphics::Avatar;
  else if (r.ansi) info.graphics = Graphics::Ansi;
  textFieldsToCp437(info);
  return true;
}

bool readFoundDropFile(const Config& s, const std::string& path, DropInfo& info) {
  if (!s.customFileName.empty() && path == s.customFileName) return readCustomDropFile(s, info);
  return readDropFile(path, info);
}

}  // namespace kit
