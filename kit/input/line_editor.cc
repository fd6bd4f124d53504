#include "kit/input/line_editor.h"

namespace kit {

LineEditor::LineEditor(int maxLength, unsigned char lowest, unsigned char highest)
    : max_(maxLength > 0 ? static_cast<std::size_t>(maxLength) : 0), low_(lowest), high_(highest) {}

bool LineEditor::feed(const Key& key, std::string& echo) {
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
      if (key.ch >= low_ && key.ch <= high_ && line_.size() < max_) {
        line_ += static_cast<char>(key.ch);
        echo += static_cast<char>(key.ch);
      }
      return false;
    default:
      // Cursor and function keys, Alt keys and a lone ESC never enter a line.
      return false;
  }
}

}  // namespace kit
