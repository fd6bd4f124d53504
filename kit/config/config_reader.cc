#include "kit/config/config_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "kit/config/keywords.h"
#include "platform/ascii.h"
#include "platform/descriptor_io.h"
#include "platform/dos_text.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace kit {
namespace {

// A line is taken at most this many characters at a time; the rest of a
// longer line is read as a line of its own.
constexpr std::size_t kPieceLength = 256;
constexpr std::size_t kKeywordLength = 32;

using platform::isBlank;
std::string cut(const std::string& text, std::size_t length) {
  return text.size() > length ? text.substr(0, length) : text;
}

using platform::NumberLead;

// The number form before any cut to 16 or 8 bits.
std::uint32_t kitNumber32(const std::string& v) {
  return platform::readLeadingUintWrapped32(v, NumberLead::NonDigits);
}

int low8(const std::string& v) { return platform::readLeadingIntWrapped8(v, NumberLead::NonDigits); }

// One closing "/" goes, unless the value is the root itself.
std::string withoutClosingSlash(const std::string& dir) {
  if (dir.size() > 1 && dir.back() == '/') return dir.substr(0, dir.size() - 1);
  return dir;
}

TransportKind transportFromText(const std::string& v) {
  if (platform::equalsIgnoringCase(v, "stdio")) return TransportKind::Stdio;
  if (platform::equalsIgnoringCase(v, "socket")) return TransportKind::Socket;
  if (platform::equalsIgnoringCase(v, "serial")) return TransportKind::Serial;
  return TransportKind::Auto;
}

// The custom drop file's words follow its name; a second name is ignored
// once a first one could be opened, as the board's layout is fixed by then.
void customFileName(Config& s, const std::string& v) {
  if (s.localMode) return;
  if (!s.customFileName.empty() && ::access(s.customFileName.c_str(), R_OK) == 0) return;
  s.customFileName = v;
  s.customFileLines.clear();
}

void customFileLine(Config& s, const std::string& v) {
  if (s.customFileName.empty()) return;
  std::size_t end = 0;
  while (end < v.size() && !isBlank(v[end])) ++end;
  s.customFileLines.push_back(platform::uppered(v.substr(0, end)));
}

void applySerialKeyword(Config& s, KeywordId id, const std::string& v) {
  switch (id) {
    case KeywordId::LockedBps: s.lockedBps = static_cast<std::int32_t>(kitNumber32(v)); break;
    case KeywordId::SerialPort: s.serialPortSet = true; s.serialPort = low8(v); break;
    // The port's hardware (address, IRQ, buffers, FIFO, FOSSIL) is the
    // serial driver's business on Linux: recognised, and ignored.
    default: break;
  }
}

void applyKitKeyword(Config& s, const Keyword& e, const std::string& v) {
  switch (e.id) {
    case KeywordId::Node: s.nodeSet = true; s.node = kitNumber(v); break;
    // Kept whole: Linux paths are longer than the board's DOS paths were.
    case KeywordId::BbsDir: s.bbsDir = v; break;
    case KeywordId::DoorDir: s.doorDir = withoutClosingSlash(v); break;
    case KeywordId::LogFileName: s.logFileName = v; break;
    case KeywordId::DisableLogging: s.disableLogging = true; break;
    case KeywordId::PagingHours: {
      PagingHours& h = s.pagingHours[static_cast<std::size_t>(e.index)];
      h.present = true;
      kitTimeRange(v, h.start, h.end);
      break;
    }
    case KeywordId::MaximumDoorTime: {
      int minutes = kitNumber(v);
      s.maximumDoorTime = (minutes >= 1 && minutes <= 1440) ? minutes : 0;
      break;
    }
    case KeywordId::SysopName: s.sysopNameSet = true; s.sysopName = cut(v, kMaxNameLength); break;
    case KeywordId::SystemName: s.systemNameSet = true; s.systemName = cut(v, kMaxNameLength); break;
    // No swapping on Linux, no status line, no kit screens of its own.
    case KeywordId::SwappingDisable:
    case KeywordId::SwappingDir:
    case KeywordId::SwappingNoEms:
    case KeywordId::Personality:
    case KeywordId::Colour: break;
    case KeywordId::CustomFileName: customFileName(s, v); break;
    case KeywordId::CustomFileLine: customFileLine(s, v); break;
    case KeywordId::InactivityTimeout:
      s.inactivityTimeoutSet = true;
      s.inactivityTimeout = kitNumber(v);
      break;
    case KeywordId::PageDuration: s.pageDurationSet = true; s.pageDuration = low8(v); break;
    case KeywordId::LocalMode: s.localMode = true; break;
    case KeywordId::Telnet: s.telnet = true; break;
    case KeywordId::Transport: s.transport = transportFromText(v); break;
    default: applySerialKeyword(s, e.id, v); break;
  }
}

// Opens the file for reading; what is not a regular file (a directory, or a
// FIFO the door would wait on) counts as not openable.
platform::UniqueFd openForReading(const std::string& name) {
  platform::UniqueFd fd;
  if (platform::openRegularFile(name, fd) != platform::Status::Ok) fd.reset();
  return fd;
}

platform::UniqueFd openConfiguration(const std::string& name) {
  platform::UniqueFd fd = openForReading(name);
  if (fd) return fd;
  // A path that is not there: the same file name in the current directory.
  const std::string base = platform::baseName(name);
  if (base.empty() || base == name) return fd;
  return openForReading(base);
}

// Hands the file to readConfigurationLine in pieces of at most 256
// characters, each piece ending at a line feed or at its full length.
void readPieces(Config& s, const KeywordHandler& handler, int fd) {
  std::array<char, 4096> buf{};
  std::string piece;
  for (;;) {
    const ssize_t n = platform::readSome(fd, buf.data(), buf.size());
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[static_cast<std::size_t>(i)];
      if (c == platform::kCtrlZ) {
        readConfigurationLine(s, piece, handler);
        return;
      }
      piece.push_back(c);
      if (c == '\n' || piece.size() >= kPieceLength) {
        readConfigurationLine(s, piece, handler);
        piece.clear();
      }
    }
  }
  if (!piece.empty()) readConfigurationLine(s, piece, handler);
}

}  // namespace

int doorInteger(const std::string& value) {
  return platform::readLeadingIntSaturated(value, NumberLead::WhiteSpace);
}

int kitNumber(const std::string& value) {
  return platform::readLeadingIntWrapped16(value, NumberLead::NonDigits);
}


void kitTimeRange(const std::string& value, int& start, int& end) {
  std::size_t pos = 0;
  auto oneTime = [&]() {
    while (pos < value.size() && isBlank(value[pos])) ++pos;
    int numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      numbers[i] = static_cast<int>(platform::readDigitsWrapped32(value, pos) % 100000u);
      if (i == 2 || pos >= value.size()) break;
      char sep = value[pos];
      if (sep != ':' && sep != '.' && sep != ',') break;
      ++pos;
    }
    // Whatever else the word holds is not part of a time.
    while (pos < value.size() && !isBlank(value[pos])) ++pos;
    return numbers[0] * 60 + numbers[1];
  };
  start = oneTime();
  end = oneTime();
}

void readConfigurationLine(Config& s, const std::string& line, const KeywordHandler& handler) {
  // A NUL byte ends the line's text as well.
  std::size_t stop = line.find_first_of(std::string_view("\r\n;\0", 4));
  std::string_view text(line.data(), stop == std::string::npos ? line.size() : stop);
  std::size_t pos = 0;
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  if (pos == text.size()) return;
  std::size_t keyEnd = pos;
  while (keyEnd < text.size() && !isBlank(text[keyEnd])) ++keyEnd;
  std::string keyword = platform::uppered(std::string(text.substr(pos, std::min(keyEnd - pos, kKeywordLength))));
  std::size_t valueStart = keyEnd;
  while (valueStart < text.size() && isBlank(text[valueStart])) ++valueStart;
  std::size_t valueEnd = text.size();
  while (valueEnd > valueStart && isBlank(text[valueEnd - 1])) --valueEnd;
  std::string value(text.substr(valueStart, valueEnd - valueStart));

  const Keyword* k = findKeyword(keyword);
  if (k && k->reader == KeywordReader::Kit) applyKitKeyword(s, *k, value);
  if (handler) handler(keyword, value, s);
}

ConfigFile readConfiguration(const std::string& fileName, const KeywordHandler& handler, Config from) {
  ConfigFile file;
  file.config = std::move(from);
  const std::string name = fileName.empty() ? "door.cfg" : fileName;
  platform::UniqueFd fd = openConfiguration(name);
  if (!fd) return file;
  readPieces(file.config, handler, fd.get());
  file.found = true;
  return file;
}

void applyLateSettings(KitSettings& s, int weekday) {
  const Config& c = s.config;
  if (weekday >= 0 && weekday < 7 && c.pagingHours[static_cast<std::size_t>(weekday)].present) {
    s.pageStart = c.pagingHours[static_cast<std::size_t>(weekday)].start;
    s.pageEnd = c.pagingHours[static_cast<std::size_t>(weekday)].end;
    s.pagingHoursToday = true;
  }
  // A value that is negative in 16 bits counts as 0, and 0 keeps the default.
  if (c.inactivityTimeoutSet && c.inactivityTimeout > 0) s.inactivityTimeout = c.inactivityTimeout;
  if (c.sysopNameSet) s.sysopName = c.sysopName;
  if (c.systemNameSet) s.systemName = c.systemName;
  // PageDuration was stored as read: nothing between reading the file and
  // now sets it, so it is in force already.
}

}  // namespace kit
