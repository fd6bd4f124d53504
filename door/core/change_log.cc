#include "door/core/change_log.h"

namespace velmo {

namespace {

const char* actionWord(ChangeAction action) {
  switch (action) {
    case ChangeAction::Add: return "add";
    case ChangeAction::Replace: return "replace";
    case ChangeAction::Remove: return "remove";
    case ChangeAction::Retire: return "retire";
  }
  return "change";
}

const char* endWord(ChangeEnd end) {
  switch (end) {
    case ChangeEnd::Done: return "done";
    case ChangeEnd::NoChange: return "unchanged";
    case ChangeEnd::Refused: return "refused";
    case ChangeEnd::Busy: return "busy";
    case ChangeEnd::Failed: return "failed";
  }
  return "failed";
}

// One "key=value" field, quoted when a blank-separated reading of the line
// would otherwise split or misread the value.
void addField(std::string& line, std::string_view key, std::string_view value) {
  line += ' ';
  line += key;
  line += '=';
  if (!value.empty() && value.find_first_of(" \t\"=") == std::string_view::npos) {
    line += value;
    return;
  }
  line += '"';
  for (char c : value) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace

std::string changeLogLine(const ChangeLogEntry& entry) {
  std::string line = "alias ";
  line.append(actionWord(entry.action));
  line += ':';
  addField(line, "node", entry.node);
  addField(line, "caller", entry.caller);
  addField(line, "file", entry.file);
  addField(line, "alias", entry.alias);
  std::string outcome = endWord(entry.end);
  // A refusal names its rule in the same field, so that one word per field
  // stays true: "refused:used".
  if (entry.end == ChangeEnd::Refused && !entry.reason.empty()) {
    outcome += ':';
    outcome.append(entry.reason);
  }
  addField(line, "outcome", outcome);
  return line;
}

}  // namespace velmo
