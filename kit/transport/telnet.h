#pragma once
// The telnet side of a raw telnet connection, for boards that hand the door
// the caller's socket without having read or answered anything: the door
// puts the client into character mode itself, answers its option requests,
// removes every command from the input and escapes 0xFF on output. Pure: no
// I/O; what must go on the wire is handed back to the transport.

#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace kit {

class TelnetSession {
 public:
  TelnetSession();
  ~TelnetSession();
  TelnetSession(const TelnetSession&) = delete;
  TelnetSession& operator=(const TelnetSession&) = delete;

  /// Appends the door's opening offers to `wire`: WILL ECHO, WILL
  /// SUPPRESS-GO-AHEAD and DO SUPPRESS-GO-AHEAD, which put a client that
  /// nobody negotiated with into character mode without local echo. A client
  /// that already agreed to them answers nothing.
  void start(std::string& wire);
  /// Appends the data bytes of `bytes` to `data` and the answers the client's
  /// option requests need to `wire`: IAC IAC gives one 0xFF; commands and
  /// sub-negotiations are removed, also when split across calls. A request
  /// is answered only when it changes an option's state.
  void input(std::string_view bytes, std::string& data, std::string& wire);
  /// Appends `bytes` to `wire` with every 0xFF doubled.
  void output(std::string_view bytes, std::string& wire);

 private:
  static void onEvent(telnet_t* t, telnet_event_t* ev, void* self);
  void open();
  void feed(const char* bytes, std::size_t size);

  telnet_t* telnet_ = nullptr;
  std::string* data_ = nullptr;
  std::string* wire_ = nullptr;
  bool afterIac_ = false;         ///< the last byte fed was 0xFF
  bool skipping_ = false;         ///< inside a sub-negotiation too long to keep
  bool restart_ = false;          ///< the client asked to inflate its input
};

}  // namespace kit
