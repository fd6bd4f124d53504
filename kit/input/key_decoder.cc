#include "kit/input/key_decoder.h"

namespace kit {

void KeyDecoder::ground(unsigned char b, std::vector<Key>& keys) {
  switch (b) {
    case '\r':
      keys.push_back({Key::Enter, 0});
      state_ = State::AfterCr;
      return;
    case '\n':
      keys.push_back({Key::Enter, 0});
      return;
    case 0x08:
    case 0x7f:
      keys.push_back({Key::Backspace, 0});
      return;
    case 0x1b:
      state_ = State::Esc;
      return;
    case 0x00:
      // The console's extended keys come as NUL and a scan code.
      state_ = State::Scan;
      return;
    default:
      keys.push_back({Key::Char, b});
  }
}

void KeyDecoder::feed(std::string_view bytes, std::vector<Key>& keys) {
  for (unsigned char b : bytes) {
    switch (state_) {
      case State::Ground:
        ground(b, keys);
        break;
      case State::AfterCr:
        // A line end sent as CR LF or CR NUL (telnet) is one Enter.
        state_ = State::Ground;
        if (b != '\n' && b != 0x00) ground(b, keys);
        break;
      case State::Esc:
        if (b == '[' || b == 'O') {
          state_ = State::Sequence;
        } else if (b == 0x1b) {
          keys.push_back({Key::Escape, 0});
        } else if (b >= 0x20 && b < 0x7f) {
          keys.push_back({Key::Alt, b});
          state_ = State::Ground;
        } else {
          keys.push_back({Key::Escape, 0});
          state_ = State::Ground;
          ground(b, keys);
        }
        break;
      case State::Sequence:
        // Parameters and intermediates run until a final byte 0x40-0x7E; the
        // whole sequence is one key however long it is. A control byte cuts
        // a broken sequence short and counts on its own.
        if (b >= 0x40 && b <= 0x7e) {
          keys.push_back({Key::Special, b});
          state_ = State::Ground;
        } else if (b < 0x20 || b >= 0x7f) {
          keys.push_back({Key::Special, 0});
          state_ = State::Ground;
          ground(b, keys);
        }
        break;
      case State::Scan:
        keys.push_back({Key::Special, b});
        state_ = State::Ground;
        break;
    }
  }
}

void KeyDecoder::timeout(std::vector<Key>& keys) {
  if (state_ == State::Esc) keys.push_back({Key::Escape, 0});
  if (state_ == State::Sequence || state_ == State::Scan) keys.push_back({Key::Special, 0});
  if (state_ != State::AfterCr) state_ = State::Ground;
}

}  // namespace kit
