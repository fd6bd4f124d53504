/*
 * Plays the person at the door: starts the program, sends keys and watches for answers. startDoor
 * takes the line and the configuration path from the board, so Board::configure() must have run.
 * waitFor looks at the screen as it stands, while count and waitForCount search the output
 * collected so far, where text since cleared from the screen still counts.
 */
#include "tests/support/caller.h"

#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

namespace support {

bool Caller::startDoor(const std::string& program, const Board& board, const std::string& name) {
  const bool local = board.line() == Line::Local;
  harness::RunOptions o;
  o.argv = {program, board.configFile()};
  if (local) o.argv.push_back("LOCAL");
  o.cwd = board.doorDir();
  o.utf8 = false;
  o.pipes = !local;
  o.env = env;
  if (!p.start(o)) return false;
  // Only a local caller types the name; on a stdio line `name` is not used.
  if (local) {
    if (!waitFor(kNamePrompt)) return false;
    p.send(name + "\r");
  }
  return waitFor(kMain);
}

bool Caller::waitFor(const std::string& text, int timeoutMs) {
  const std::string visible = shown(text);
  return p.waitFor([&] { return p.screen().contains(visible); }, timeoutMs);
}

bool Caller::type(const std::string& keys, const std::string& text, int timeoutMs) {
  p.send(keys);
  // A text that is already on the screen ends this wait at once, perhaps before the keys had any
  // effect.
  return waitFor(text, timeoutMs);
}

bool Caller::runSteps(const std::vector<Step>& steps, std::string* why) {
  for (const Step& s : steps) {
    // The first text that fails to show ends the run, and the keys of that step and later ones are
    // not sent.
    if (!waitFor(s.waitFor)) {
      if (why) *why = "never showed \"" + s.waitFor + "\":\n" + p.screen().text();
      return false;
    }
    p.send(s.keys);
  }
  return true;
}

int Caller::count(const std::string& text) const { return countOf(p.output(), text); }

bool Caller::waitForCount(const std::string& text, int times, int timeoutMs) {
  return p.waitFor([&] { return count(text) >= times; }, timeoutMs);
}

int Caller::colourOf(const std::string& text) {
  const std::string visible = shown(text);
  harness::VtScreen& s = p.screen();
  // Searches from the bottom row up and from the right within a row. The text must fit in one row
  // to be found.
  for (int r = s.rows() - 1; r >= 0; --r) {
    std::size_t c = s.row(r).rfind(visible);
    if (c == std::string::npos) continue;
    // The terminal numbers colours in ANSI order; the door speaks PC attributes.
    return harness::Cell::pcColour(s.cell(r, static_cast<int>(c)).fg);
  }
  return -1;
}

}  // namespace support
