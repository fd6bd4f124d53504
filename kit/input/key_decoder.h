#pragma once
// Bytes from the caller or the console turned into keys, whatever way the
// bytes are split across reads. Pure: no I/O, bounded state.

#include <cstddef>
#include <string_view>
#include <vector>

namespace kit {

struct Key {
  enum Kind {
    Char,       ///< a character byte, in `ch`
    Enter,      ///< CR, CR LF, CR NUL or LF
    Backspace,  ///< BS or DEL
    Escape,     ///< a lone ESC
    Alt,        ///< ESC followed by a character (Alt + key), the character in `ch`
    Special,    ///< a cursor or function key (escape sequence or NUL + scan code)
  } kind = Char;
  unsigned char ch = 0;
  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  /// Decodes `bytes`, appending complete keys to `keys`.
  void feed(std::string_view bytes, std::vector<Key>& keys);
  /// True while an ESC waits for what follows it; the caller runs a short
  /// timer and calls timeout() when nothing came.
  bool escapePending() const { return state_ == State::Esc; }
  /// Ends a pending lone ESC (giving Escape) or an unfinished sequence
  /// (given as Special, so its bytes never reach a line).
  void timeout(std::vector<Key>& keys);

 private:
  enum class State { Ground, AfterCr, Esc, Sequence, Scan };
  void ground(unsigned char b, std::vector<Key>& keys);

  State state_ = State::Ground;
};

}  // namespace kit
