#pragma once
// The kit's line input as pure code: keys in, echo bytes out.

#include <string>

#include "kit/input/key_decoder.h"

namespace kit {

class LineEditor {
 public:
  /// A line of at most `maxLength` characters from `lowest` to `highest`.
  LineEditor(int maxLength, unsigned char lowest, unsigned char highest);
  /// Applies `key`, appending what the caller must see to `echo`. Returns
  /// true when the line is complete (Enter).
  bool feed(const Key& key, std::string& echo);
  const std::string& line() const { return line_; }

 private:
  std::size_t max_;
  unsigned char low_, high_;
  std::string line_;
};

}  // namespace kit
