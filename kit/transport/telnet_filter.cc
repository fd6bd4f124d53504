#include "kit/transport/telnet_filter.h"

namespace kit {
namespace {

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240;
constexpr unsigned char kWill = 251, kWont = 252, kDo = 253, kDont = 254;

}  // namespace

void TelnetFilter::input(std::string_view bytes, std::string& data) {
  for (unsigned char b : bytes) {
    switch (state_) {
      case State::Data:
        if (b == kIac)
          state_ = State::Iac;
        else
          data += static_cast<char>(b);
        break;
      case State::Iac:
        if (b == kIac) {
          data += static_cast<char>(0xff);
          state_ = State::Data;
        } else if (b == kSb) {
          state_ = State::Sub;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          state_ = State::Option;
        } else {
          // NOP, GA, AYT, break and the like: two bytes, nothing for the door.
          state_ = State::Data;
        }
        break;
      case State::Option:
        state_ = State::Data;
        break;
      case State::Sub:
        // Nothing of a sub-negotiation is kept, so its length costs nothing.
        if (b == kIac) state_ = State::SubIac;
        break;
      case State::SubIac:
        // IAC SE ends it; IAC IAC is an escaped 0xFF inside it.
        state_ = b == kSe ? State::Data : State::Sub;
        break;
    }
  }
}

std::string TelnetFilter::output(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    out += c;
    if (static_cast<unsigned char>(c) == kIac) out += c;
  }
  return out;
}

}  // namespace kit
