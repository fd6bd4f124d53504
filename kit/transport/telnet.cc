#include "kit/transport/telnet.h"

#include <libtelnet.h>

#include <cstring>

namespace kit {
namespace {

// What the door agrees to when the client asks. ECHO and SUPPRESS-GO-AHEAD
// are character mode; BINARY lets CP437 use all eight bits; window-size and
// terminal-type reports are accepted and ignored, so that a client which
// agreed to send them to the board keeps its state. Everything else is
// refused. The client never echoes: the door does.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

constexpr unsigned char kIac = 255;

}  // namespace

TelnetSession::TelnetSession() { open(); }

TelnetSession::~TelnetSession() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetSession::open() {
  if (telnet_) telnet_free(telnet_);
  telnet_ = telnet_init(kOptions, &TelnetSession::onEvent, 0, this);
}

void TelnetSession::start(std::string& wire) {
  if (!telnet_) return;
  wire_ = &wire;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  wire_ = nullptr;
}

void TelnetSession::input(std::string_view bytes, std::string& data, std::string& wire) {
  data_ = &data;
  wire_ = &wire;
  // The library may start inflating the input when the client sends the
  // compression marker, a sub-negotiation that ends at the byte after an
  // IAC. Handing it the bytes in pieces that end at every byte after an IAC
  // lets that marker only ever end a piece; the door then starts afresh with
  // a new state, and the client's following bytes are read as they came.
  std::size_t from = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool ends = afterIac_;
    afterIac_ = static_cast<unsigned char>(bytes[i]) == kIac;
    if (ends) {
      feed(bytes.data() + from, i + 1 - from);
      from = i + 1;
    }
  }
  feed(bytes.data() + from, bytes.size() - from);
  data_ = nullptr;
  wire_ = nullptr;
}

void TelnetSession::feed(const char* bytes, std::size_t size) {
  if (!telnet_ || size == 0) return;
  telnet_recv(telnet_, bytes, size);
  if (restart_) {
    restart_ = false;
    skipping_ = false;
    open();
  }
}

void TelnetSession::output(std::string_view bytes, std::string& wire) {
  if (!telnet_) return;
  wire_ = &wire;
  telnet_send(telnet_, bytes.data(), bytes.size());
  wire_ = nullptr;
}

void TelnetSession::onEvent(telnet_t*, telnet_event_t* ev, void* self) {
  auto* s = static_cast<TelnetSession*>(self);
  switch (ev->type) {
    case TELNET_EV_DATA:
      if (s->data_ && !s->skipping_) s->data_->append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_SEND:
      if (s->wire_) s->wire_->append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_WARNING:
      // A sub-negotiation longer than the library keeps: it goes back to
      // reading data, but the rest of the sub-negotiation, up to its IAC SE,
      // is still the client's option data and no key.
      if (ev->error.msg && std::strstr(ev->error.msg, "buffer size limit")) s->skipping_ = true;
      break;
    case TELNET_EV_IAC:
      if (ev->iac.cmd == TELNET_SE) s->skipping_ = false;
      break;
    case TELNET_EV_COMPRESS:
      if (ev->compress.state) s->restart_ = true;
      break;
    default:
      // Agreed and refused options need nothing more: the library has
      // answered them, and the door's behaviour does not depend on them.
      break;
  }
}

}  // namespace kit
