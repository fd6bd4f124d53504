#include "kit/input/line_editor.h"

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace kit {

namespace {

// The length of the UTF-8 sequence that `b` starts; 0 for a byte that starts
// no sequence of two or more bytes.
std::size_t sequenceLength(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool continuationByte(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

LineEditor::LineEditor(int maxLength, unsigned char lowest, unsigned char highest)
    : max_(maxLength > 0 ? static_cast<std::size_t>(maxLength) : 0), low_(lowest), high_(highest) {}

bool LineEditor::feed(const Key& key, std::string& echo) {
  // Any key but a character ends a sequence begun: its bytes were the PC's.
  if (key.kind != Key::Char) flushPending(echo);
  switch (key.kind) {
    case Key::Enter:
      return true;
    case Key::Backspace:
      if (!line_.empty()) {
        line_.pop_back();
        echo += "\b \b";
      }
      return false;
    case Key::Char:
      typed(key.ch, echo);
      return false;
    default:
      // Cursor and function keys, Alt keys and a lone ESC never enter a line.
      return false;
  }
}

void LineEditor::typed(unsigned char b, std::string& echo) {
  if (!pending_.empty()) {
    if (!continuationByte(b)) {
      flushPending(echo);
      typed(b, echo);
      return;
    }
    pending_ += static_cast<char>(b);
    if (pending_.size() < pendingLength_) return;
    char32_t cp;
    // The strict decoder refuses overlong forms, surrogates and code points
    // past U+10FFFF: such bytes stay PC characters.
    if (platform::decodeFirstUtf8(pending_, cp) != pending_.size() || cp == platform::kReplacementCharacter) {
      flushPending(echo);
      return;
    }
    pending_.clear();
    const int c = platform::unicodeToCp437(cp);
    // A character the PC set lacks has nothing to show and is left out.
    if (c >= 0) character(static_cast<unsigned char>(c), echo);
    return;
  }
  pendingLength_ = sequenceLength(b);
  if (pendingLength_ > 0)
    pending_ += static_cast<char>(b);
  else
    character(b, echo);
}

void LineEditor::character(unsigned char c, std::string& echo) {
  if (c >= low_ && c <= high_) {
    if (line_.size() < max_) {
      line_ += static_cast<char>(c);
      echo += static_cast<char>(c);
    }
    return;
  }
  const std::string plain = platform::cp437PlainLetters(c);
  if (plain.empty() || line_.size() + plain.size() > max_) return;
  for (char p : plain)
    if (static_cast<unsigned char>(p) < low_ || static_cast<unsigned char>(p) > high_) return;
  line_ += plain;
  echo += plain;
}

void LineEditor::flushPending(std::string& echo) {
  const std::string bytes = std::move(pending_);
  pending_.clear();
  for (unsigned char b : bytes) character(b, echo);
}

}  // namespace kit
