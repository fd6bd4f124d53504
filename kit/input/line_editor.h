#pragma once
// The kit's line input as pure code: keys in, echo bytes out.

#include <string>

#include "kit/input/key_decoder.h"

namespace kit {

class LineEditor {
 public:
  /// A line of at most `maxLength` bytes from `lowest` to `highest`, in the
  /// PC character set. A character typed in UTF-8 (a valid sequence of two
  /// to four bytes: platform::readsAsUtf8's rule, one character at a time)
  /// counts as its PC byte, and is left out when the PC set has none; other
  /// bytes are PC characters each. A PC letter with an accent that the range
  /// leaves out enters as its plain lower-case letters (é as "e", ß as
  /// "ss"), when all of them fit.
  LineEditor(int maxLength, unsigned char lowest, unsigned char highest);
  /// Applies `key`, appending what the caller must see to `echo`. Returns
  /// true when the line is complete (Enter).
  bool feed(const Key& key, std::string& echo);
  const std::string& line() const { return line_; }

 private:
  void typed(unsigned char b, std::string& echo);
  void character(unsigned char c, std::string& echo);
  void flushPending(std::string& echo);

  std::size_t max_;
  unsigned char low_, high_;
  std::string line_;
  std::string pending_;  // a UTF-8 sequence begun and not yet ended
  std::size_t pendingLength_ = 0;  // the bytes that sequence needs
};

}  // namespace kit
