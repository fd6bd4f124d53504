#pragma once
// Keys as the PC keyboard reports them: a character code, or for a cursor or
// function key the code 0 followed by its scan code.

namespace console {

constexpr int kKeyEsc = 27;
constexpr int kKeyEnter = 13;
constexpr int kKeyBackspace = 8;

/// The PC scan code of a curses key code (KEY_UP gives 72, KEY_F(1) 59, ...),
/// or 0 for a curses key without one.
int scanCodeOf(int cursesKey);

/// The character code of a curses key that stands for one (Backspace, the
/// keypad's Enter), or -1 when it is a cursor or function key.
int charCodeOf(int cursesKey);

}  // namespace console
