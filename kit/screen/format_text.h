#pragma once
// The kit's formatted output as pure code: printf-style formatting plus the
// colour tokens and the "@" attribute escape of the format text.

#include <span>
#include <string_view>

#include "kit/door_kit.h"

namespace kit {

/// Receives what a formatted output shows, in order.
class PrintSink {
 public:
  virtual ~PrintSink() = default;
  /// Text to show as it is.
  virtual void text(std::string_view bytes) = 0;
  /// A change of the text attribute.
  virtual void colour(int attribute) = 0;
};

/// Formats `format` with `args` (%s %d %i %u %x %c %%, with flags "-0",
/// width and precision) into `sink`. Backquoted colour tokens and, when
/// `atEscape`, "@" plus a byte are taken from the format text only; inserted
/// arguments always go out as text. A missing argument inserts nothing.
void formatText(std::string_view format, std::span<const FormatArg> args, bool atEscape,
                PrintSink& sink);

}  // namespace kit
