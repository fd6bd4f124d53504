#include "setup/config_file.h"

#include <algorithm>
#include <iterator>

#include "kit/config/keywords.h"
#include "platform/ascii.h"
#include "platform/dos_text.h"

namespace setup {
namespace {

constexpr std::size_t kKeywordWidth = 20;
constexpr char kUseEnvLine[] = "USEENV              DO IT! ; Delete entire line to remove this";

using platform::isBlank;
using kit::KeywordId;

std::string upper(std::string_view text) { return platform::uppered(text); }

// The keywords the utility asks about, each a line of its own in the file, in
// the order a new file has them. The text answers name their field; the
// BeforeName and USEENV lines are written only when wanted.
struct OwnField {
  KeywordId id;
  const char* written;  // the keyword as this utility writes it
  std::string SetupState::*field;
};

constexpr OwnField kOwnFields[] = {
    {KeywordId::BbsDir, "BBSDir", &SetupState::dropPath},
    {KeywordId::SystemName, "SystemName", &SetupState::bbsName},
    {KeywordId::SysopName, "SysOpName", &SetupState::sysopName},
    {KeywordId::Domain, "Domain", &SetupState::domainName},
    {KeywordId::MaxInAliases, "MaxInAliases", &SetupState::maxInText},
    {KeywordId::UuPath, "UUPath", &SetupState::aliasPath},
    {KeywordId::BeforeName, "BeforeName", &SetupState::beforeText},
    {KeywordId::UseEnv, "USEENV", nullptr},
};
constexpr std::size_t kOwnCount = std::size(kOwnFields);
constexpr std::size_t kBbsDirSlot = 0, kBeforeSlot = 6, kUseEnvSlot = 7;
constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
static_assert(kOwnFields[kBbsDirSlot].id == KeywordId::BbsDir);
static_assert(kOwnFields[kBeforeSlot].id == KeywordId::BeforeName);
static_assert(kOwnFields[kUseEnvSlot].id == KeywordId::UseEnv && kUseEnvSlot + 1 == kOwnCount);

// The registry's row of a split line's keyword, or null.
const kit::Keyword* registered(const ConfigLine& line) {
  return line.keyword.empty() ? nullptr : kit::findKeyword(line.keyword);
}

// The slot in kOwnFields of a line's keyword, or kOwnCount for a line the
// utility does not ask about.
std::size_t ownSlot(const ConfigLine& line) {
  if (const kit::Keyword* k = registered(line))
    for (std::size_t i = 0; i < kOwnCount; ++i)
      if (kOwnFields[i].id == k->id) return i;
  return kOwnCount;
}

// Our line for an answer. `was` is the line it replaces (empty for a new
// one): an unchanged value keeps the blanks and comment that followed it.
std::string ownLine(const char* written, const std::string& value, const std::string& was) {
  std::string line(written);
  line.resize(std::max(line.size(), kKeywordWidth), ' ');
  line += value;
  if (!was.empty()) {
    ConfigLine old = splitConfigLine(was);
    if (old.value == value) line += old.tail;
  }
  return line;
}

void clearAnswers(SetupState& state) {
  for (const auto& f : kOwnFields)
    if (f.field) (state.*f.field).clear();
  state.beforeWanted = state.envWanted = false;
  state.fileLines.clear();
}

void readKeywordLayout(SetupState& state, const std::vector<std::string>& lines) {
  for (const auto& text : lines) {
    ConfigLine line = splitConfigLine(text);
    const std::size_t slot = ownSlot(line);
    if (slot == kOwnCount) continue;
    // A keyword given twice counts with its later value, as in the door.
    if (slot == kUseEnvSlot) {
      state.envWanted = true;
      continue;
    }
    state.*kOwnFields[slot].field = line.value;
    if (slot == kBeforeSlot) state.beforeWanted = true;
    // BBSDir and USEENV both set the drop-file location; the later wins.
    if (kOwnFields[slot].id == KeywordId::BbsDir) state.envWanted = false;
  }
  state.fileLines = lines;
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

// True when `text` is in this utility's own layout: a keyword in column 0,
// padded with blanks to column 20.
bool ownLayout(const std::string& text, const ConfigLine& line) {
  if (text.size() < kKeywordWidth || line.keyword.size() >= kKeywordWidth || isBlank(text[0]))
    return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(line.keyword.size()),
                     text.begin() + static_cast<std::ptrdiff_t>(kKeywordWidth), isBlank);
}

// True when a line reads as one of a keyword file: a registered keyword with
// a value, a registered flag alone, or a registered keyword as this utility
// writes it even without a value (so that what it wrote always reads back as
// a keyword file).
bool keywordLine(const std::string& text) {
  ConfigLine line = splitConfigLine(text);
  const kit::Keyword* k = registered(line);
  return k && (!line.value.empty() || k->rule == kit::ValueRule::Flag || ownLayout(text, line));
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
  ConfigLine line = splitConfigLine(first);
  // A blank or comment line, or any keyword of the door, its kit or the mail
  // tables.
  if (line.keyword.empty() || registered(line)) return true;
  // A hand-written file may start with a keyword nobody knows (a later
  // version's, a typo); its other lines still give it away. Reading a value
  // file by keyword loses nothing, as its lines are written back; the other
  // way round would overwrite the file.
  std::size_t keywordLines = 0;
  for (std::size_t i = 1; i < lines.size() && keywordLines < 2; ++i)
    if (keywordLine(lines[i])) ++keywordLines;
  return keywordLines >= 2;
}

void readConfigLines(SetupState& state, const std::vector<std::string>& lines) {
  clearAnswers(state);
  if (isKeywordLayout(lines))
    readKeywordLayout(state, lines);
  else
    readFixedLayout(state, lines);
}

bool readExistingConfig(SetupState& state) {
  std::vector<std::string> lines;
  if (platform::readDosLines(state.configName, lines) != platform::Status::Ok) return false;
  readConfigLines(state, lines);
  return true;
}

std::string configText(const SetupState& state) {
  const std::vector<std::string>& lines = state.fileLines;
  // The line each answer goes to: the last one of its keyword, as that is
  // the one the door takes.
  std::vector<std::size_t> slots(lines.size(), kOwnCount);
  std::size_t at[kOwnCount];
  std::fill(std::begin(at), std::end(at), kNoLine);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    slots[i] = ownSlot(splitConfigLine(lines[i]));
    if (slots[i] != kOwnCount) at[slots[i]] = i;
  }
  bool wanted[kOwnCount];
  std::fill(std::begin(wanted), std::end(wanted), true);
  wanted[kBeforeSlot] = state.beforeWanted;
  wanted[kUseEnvSlot] = state.envWanted;
  // USEENV counts only after BBSDir; one before it (or a BBSDir still to be
  // added at the end) moves to the end.
  const std::size_t bbsDirAt = at[kBbsDirSlot];
  if (at[kUseEnvSlot] != kNoLine && (bbsDirAt == kNoLine || at[kUseEnvSlot] < bbsDirAt))
    at[kUseEnvSlot] = kNoLine;

  auto answerLine = [&](std::size_t slot, const std::string& was) {
    if (slot == kUseEnvSlot) return std::string(kUseEnvLine);
    const OwnField& f = kOwnFields[slot];
    return ownLine(f.written, state.*f.field, was);
  };
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t slot = slots[i];
    if (slot == kOwnCount)
      out += platform::dosLine(lines[i]);
    else if (i == at[slot] && wanted[slot])
      out += platform::dosLine(answerLine(slot, lines[i]));
    // Any other line of our keywords is one the door does not take (an
    // earlier duplicate, a USEENV that BBSDir overrides) or an answer
    // turned off: it goes.
  }
  for (std::size_t slot = 0; slot < kOwnCount; ++slot)
    if (at[slot] == kNoLine && wanted[slot]) out += platform::dosLine(answerLine(slot, {}));
  return out;
}

}  // namespace setup
