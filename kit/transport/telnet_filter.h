#pragma once
// Telnet commands removed from the caller's input and 0xFF escaped on output,
// for boards that hand the door the raw telnet connection. Pure: no I/O.

#include <string>
#include <string_view>

namespace kit {

class TelnetFilter {
 public:
  /// Appends the data bytes of `bytes` to `data`: IAC IAC gives one 0xFF,
  /// option negotiations and sub-negotiations are dropped, also when split
  /// across calls.
  void input(std::string_view bytes, std::string& data);
  /// `bytes` with every 0xFF doubled.
  static std::string output(std::string_view bytes);

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  State state_ = State::Data;
};

}  // namespace kit
