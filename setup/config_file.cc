#include "setup/config_file.h"

#include <algorithm>
#include <cctype>

#include "platform/ascii.h"
#include "platform/dos_text.h"

namespace setup {
namespace {

constexpr std::size_t kKeywordWidth = 20;
constexpr char kUseEnvLine[] = "USEENV              DO IT! ; Delete entire line to remove this";

using platform::isBlank;

std::string upper(std::string_view text) { return platform::uppered(text); }

// Every keyword the door or its kit knows; a first line that holds one of
// them marks a hand-edited keyword file even when it does not begin "BB".
constexpr std::string_view kKnownKeywords[] = {
    "MAXINALIASES", "DOMAIN", "UUPATH", "BEFORENAME", "USEENV", "NODE", "BBSDIR", "DOORDIR",
    "LOGFILENAME", "DISABLELOGGING", "SUNDAYPAGINGHOURS", "MONDAYPAGINGHOURS",
    "TUESDAYPAGINGHOURS", "WEDNESDAYPAGINGHOURS", "THURSDAYPAGINGHOURS", "FRIDAYPAGINGHOURS",
    "SATURDAYPAGINGHOURS", "MAXIMUMDOORTIME", "SYSOPNAME", "SYSTEMNAME", "SWAPPINGDISABLE",
    "SWAPPINGDIR", "SWAPPINGNOEMS", "LOCKEDBPS", "SERIALPORT", "CUSTOMFILENAME",
    "CUSTOMFILELINE", "INACTIVITYTIMEOUT", "PAGEDURATION", "CHATUSERCOLOUR", "CHATSYSOPCOLOUR",
    "FILELISTTITLECOLOUR", "FILELISTNAMECOLOUR", "FILELISTSIZECOLOUR",
    "FILELISTDESCRIPTIONCOLOUR", "FILELISTOFFLINECOLOUR", "PERSONALITY", "NOFOSSIL",
    "PORTADDRESS", "PORTIRQ", "RECEIVEBUFFER", "TRANSMITBUFFER", "PAGEPROMPTCOLOUR",
    "LOCALMODE", "POPUPMENUTITLECOLOUR", "POPUPMENUBORDERCOLOUR", "POPUPMENUTEXTCOLOUR",
    "POPUPMENUKEYCOLOUR", "POPUPMENUHIGHLIGHTCOLOUR", "POPUPMENUHIGHKEYCOLOUR", "NOFIFO",
    "FIFOTRIGGERSIZE",
};

// The utility's own text lines: keyword as written, and the answer it holds.
struct OwnField {
  const char* written;
  const char* upper;
  std::string SetupState::*field;
};

constexpr OwnField kOwnFields[] = {
    {"BBSDir", "BBSDIR", &SetupState::dropPath},
    {"SystemName", "SYSTEMNAME", &SetupState::bbsName},
    {"SysOpName", "SYSOPNAME", &SetupState::sysopName},
    {"Domain", "DOMAIN", &SetupState::domainName},
    {"MaxInAliases", "MAXINALIASES", &SetupState::maxInText},
    {"UUPath", "UUPATH", &SetupState::aliasPath},
};

const OwnField* ownField(const std::string& keyword) {
  for (const auto& f : kOwnFields)
    if (keyword == f.upper) return &f;
  return nullptr;
}

void keepTail(SetupState& state, const ConfigLine& line) {
  auto& tails = state.keptTails;
  auto it = std::find_if(tails.begin(), tails.end(),
                         [&](const auto& t) { return t.first == line.keyword; });
  KeptTail kept{line.value, line.tail};
  if (it == tails.end())
    tails.emplace_back(line.keyword, kept);
  else
    it->second = kept;
}

std::string ownLine(const SetupState& state, const char* written, const char* upperName,
                    const std::string& value) {
  std::string line(written);
  line.resize(std::max(line.size(), kKeywordWidth), ' ');
  line += value;
  for (const auto& [keyword, kept] : state.keptTails)
    if (keyword == upperName && kept.value == value) line += kept.tail;
  return line;
}

void clearAnswers(SetupState& state) {
  for (const auto& f : kOwnFields) (state.*f.field).clear();
  state.beforeText.clear();
  state.beforeWanted = state.envWanted = false;
  state.keptTails.clear();
  state.keptLines.clear();
}

void readKeywordLayout(SetupState& state, const std::vector<std::string>& lines) {
  for (const auto& text : lines) {
    ConfigLine line = splitConfigLine(text);
    // A keyword given twice counts with its later value, as in the door.
    if (const OwnField* f = ownField(line.keyword)) {
      state.*f->field = line.value;
      keepTail(state, line);
      // BBSDir and USEENV both set the drop-file location; the later wins.
      if (f->field == &SetupState::dropPath) state.envWanted = false;
    } else if (line.keyword == "BEFORENAME") {
      state.beforeText = line.value;
      state.beforeWanted = true;
      keepTail(state, line);
    } else if (line.keyword == "USEENV") {
      state.envWanted = true;
    } else {
      state.keptLines.push_back(text);
    }
  }
}

void readFixedLayout(SetupState& state, const std::vector<std::string>& lines) {
  auto lineAt = [&](std::size_t n) { return n <= lines.size() ? lines[n - 1] : std::string(); };
  state.dropPath = lineAt(2);
  state.bbsName = lineAt(3);
  state.sysopName = lineAt(4);
  state.domainName = lineAt(7);
  state.maxInText = lineAt(8);
  state.aliasPath = lineAt(9);
}

}  // namespace

ConfigLine splitConfigLine(std::string_view text) {
  ConfigLine out;
  std::string_view line = text.substr(0, text.find(';'));
  std::size_t start = 0;
  while (start < line.size() && isBlank(line[start])) ++start;
  std::size_t kwEnd = start;
  while (kwEnd < line.size() && !isBlank(line[kwEnd])) ++kwEnd;
  out.keyword = upper(line.substr(start, kwEnd - start));
  std::size_t valueStart = kwEnd;
  while (valueStart < line.size() && isBlank(line[valueStart])) ++valueStart;
  // Our own padding ends at column 20; blanks after it belong to the value.
  if (start == 0 && kwEnd < kKeywordWidth && valueStart > kKeywordWidth) valueStart = kKeywordWidth;
  std::size_t valueEnd = line.size();
  while (valueEnd > valueStart && isBlank(line[valueEnd - 1])) --valueEnd;
  if (valueStart < valueEnd) out.value = std::string(line.substr(valueStart, valueEnd - valueStart));
  out.tail = std::string(text.substr(std::max(valueEnd, valueStart)));
  return out;
}

bool isKeywordLayout(const std::vector<std::string>& lines) {
  if (lines.empty()) return true;
  const std::string& first = lines.front();
  if (first.compare(0, 2, "BB") == 0) return true;
  auto lead = first.find_first_not_of(" \t");
  if (lead != std::string::npos && first[lead] == ';') return true;
  ConfigLine line = splitConfigLine(first);
  return std::find(std::begin(kKnownKeywords), std::end(kKnownKeywords), line.keyword) !=
         std::end(kKnownKeywords);
}

void readConfigLines(SetupState& state, const std::vector<std::string>& lines) {
  clearAnswers(state);
  if (isKeywordLayout(lines))
    readKeywordLayout(state, lines);
  else
    readFixedLayout(state, lines);
}

int readExistingConfig(SetupState& state) {
  std::vector<std::string> lines;
  if (platform::readDosLines(state.configName, lines) != platform::Status::Ok) return 1;
  readConfigLines(state, lines);
  return 0;
}

std::string configText(const SetupState& state) {
  std::string out;
  for (const auto& f : kOwnFields)
    out += platform::dosLine(ownLine(state, f.written, f.upper, state.*f.field));
  if (state.beforeWanted)
    out += platform::dosLine(ownLine(state, "BeforeName", "BEFORENAME", state.beforeText));
  if (state.envWanted) out += platform::dosLine(kUseEnvLine);
  for (const auto& line : state.keptLines) out += platform::dosLine(line);
  return out;
}

}  // namespace setup
