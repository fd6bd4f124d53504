#pragma once
// Turning PC text attributes, cursor moves and screen clears into the bytes a
// caller's terminal understands. Pure: no I/O.

#include <string>

#include "kit/settings.h"

namespace kit {

/// Marks an attribute the terminal's state is not known for: the next change
/// is sent in full.
constexpr int kUnknownAttribute = -1;

/// The bytes that change the terminal's attribute from `current` (or
/// kUnknownAttribute) to `next`; empty when nothing changes or for Plain.
/// ANSI uses only the ANSI.SYS set (SGR 0, 1, 5, 30-37, 40-47).
std::string colourCode(Graphics g, int current, int next);

/// The bytes that move the cursor to `row`, `column` (from 1); empty for Plain.
std::string cursorCode(Graphics g, int row, int column);

/// The bytes that clear the screen and home the cursor (a form feed for Plain).
std::string clearCode(Graphics g);

/// The attribute the terminal shows after clearCode(g) when it showed `current`.
int attributeAfterClear(Graphics g, int current);

}  // namespace kit
