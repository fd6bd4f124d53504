#pragma once
// PC colours and ANSI colours hold the same three bits in another order: the
// PC's blue is bit 0 and red bit 2, ANSI's (and curses') red is bit 0 and
// blue bit 2. Green is bit 1 in both.

namespace platform {

/// The ANSI colour number, 0 to 7, of the PC colour in the low three bits of
/// `pc` (1 blue gives 4, 4 red gives 1, 6 brown gives 3 yellow); the
/// foreground is 30 plus it, the background 40 plus it.
constexpr int ansiColourOf(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

}  // namespace platform
