/*
 * Builds a board directory for a test, then runs velmo in it and watches what the door shows.
 * configure writes DOOR.CFG, plus DOOR.SYS for stdio callers, and records the connection kind in
 * the board. start reads that kind back, so configure has to run first. The waiting and colour
 * lookups work on the terminal screen, while counting works on the raw output.
 */
#include "tests/door/alias/board.h"

#include <dirent.h>

namespace aliastest {

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

namespace {

// Screen rows are read without their trailing blanks.
std::string visible(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A DOOR.SYS as a board writes it; `graphics` is "GR" (ANSI) or "NG".
std::string doorSys(const std::string& caller, const std::string& graphics) {
  return crlf({"COM1:", "38400", "8", "3", "38400", "Y", "Y", "Y", "Y", caller, "Springfield, OR",
               "541-555-0147", "541-555-0147", "SECRET", "50", "117", "03/14/26", "2700", "45",
               graphics, "25", "N", "", "0", "12/31/26", "42", "Z", "3", "12", "0", "10240",
               "07/04/71", "/bbs/node3/", "/bbs/data/", "Sam Sysop", "Elmo", "00:00", "Y", "N",
               "Y", "15", "0", "03/14/26", "20:15", "19:05", "99", "0", "150", "2048", "", "0",
               "8"});
}

}  // namespace

void Board::configure(Line how, int maxIn, const std::vector<std::string>& extra,
                      const std::string& caller) {
  line = how;
  std::vector<std::string> lines = {"SysOpName Sam Sysop", std::string("Domain ") + kDomain,
                                    "UUPath " + dir.path() + "/",
                                    "MaxInAliases " + std::to_string(maxIn)};
  if (how != Line::Local) {
    lines.push_back("BBSDir " + dir.path() + "/");
    lines.push_back("Transport stdio");
    dir.write("DOOR.SYS", doorSys(caller, how == Line::StdioPlain ? "NG" : "GR"));
  }
  lines.insert(lines.end(), extra.begin(), extra.end());
  dir.write("DOOR.CFG", crlf(lines));
}

std::vector<std::string> Board::workFiles() const {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.path().c_str());
  // An unreadable directory gives a non-empty list, so a test that expects no work files fails
  // instead of passing by accident.
  if (!d) return {"<cannot list the board>"};
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // "ALIAS.IN.TMP.host.12" matches through ".TMP."; "ALIAS.TMP" has no dot after TMP, so it is
    // compared whole.
    if (name == "ALIAS.TMP" || name.find(".TMP.") != std::string::npos) found.push_back(name);
  }
  ::closedir(d);
  return found;
}

bool Caller::start(Board& board, const std::string& name) {
  harness::RunOptions o;
  o.argv = {VELMO_PATH, board.path("DOOR.CFG")};
  if (board.line == Line::Local) o.argv.push_back("LOCAL");
  o.cwd = board.dir.path();
  o.utf8 = false;
  o.pipes = board.line != Line::Local;
  if (!p.start(o)) return false;
  if (board.line == Line::Local) {
    if (!waitFor("What is your name (First and Last) -> ")) return false;
    p.send(name + "\r");
  }
  return waitFor("Quit the program and return to PCBoard");
}

bool Caller::waitFor(const std::string& text, int timeoutMs) {
  // A prompt ending in "-> " is looked up as "->", since the blank at the end of a row is not
  // there to match.
  const std::string shown = visible(text);
  return p.waitFor([&] { return p.screen().contains(shown); }, timeoutMs);
}

int Caller::count(const std::string& text) const {
  int n = 0;
  const std::string& out = p.output();
  // Moving on by one character counts overlapping matches too: "aa" occurs twice in "aaa".
  for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
  return n;
}

bool Caller::waitForCount(const std::string& text, int times, int timeoutMs) {
  return p.waitFor([&] { return count(text) >= times; }, timeoutMs);
}

int Caller::colourOf(const std::string& text) {
  const std::string shown = visible(text);
  harness::VtScreen& s = p.screen();
  // Searching from the bottom row up, and from the right within a row, picks the lowest match when
  // the text is shown more than once. Text wrapped over two rows is not found.
  for (int r = s.rows() - 1; r >= 0; --r) {
    std::size_t c = s.row(r).rfind(shown);
    if (c == std::string::npos) continue;
    // The terminal numbers colours in ANSI order; the door speaks PC attributes.
    return harness::Cell::pcColour(s.cell(r, static_cast<int>(c)).fg);
  }
  return -1;
}

}  // namespace aliastest
