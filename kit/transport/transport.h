#pragma once
// How bytes reach the caller and come back: one interface, one class per
// kind of connection. The kit polls inputFd() and reads only when it is
// readable, so no call here blocks waiting for the caller.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/settings.h"

namespace kit {

class Transport {
 public:
  enum class ReadStatus { Data, Nothing, Closed };
  virtual ~Transport() = default;

  /// The descriptor to poll for input.
  virtual int inputFd() const = 0;
  /// Blocks at most `timeoutMs` milliseconds until input may be read or
  /// `wakeFd` (-1 for none) becomes readable. True when read() should be
  /// called. The kit's only wait: a test transport implements it by moving
  /// a test clock on instead of sleeping.
  virtual bool waitForInput(std::int64_t timeoutMs, int wakeFd);
  /// Appends what arrived to `data` (after any filtering). Closed means the
  /// connection is gone (end of file, EIO, a reset).
  virtual ReadStatus read(std::string& data) = 0;
  /// Sends every byte; false when the connection failed.
  virtual bool write(std::string_view bytes) = 0;
  /// False once the line reports the carrier gone (serial DCD).
  virtual bool carrier() { return true; }
  /// True when carrier() must be asked from time to time (it has no event).
  virtual bool pollsCarrier() const { return false; }
  /// Ends the connection as far as this kind can.
  virtual void hangUp() {}
  /// Puts terminal modes back; the transport stays usable for plain writes.
  virtual void restore() {}
  /// True when `fd` refers to the same file as the caller's connection.
  virtual bool isConnection(int fd) const = 0;
  virtual TransportKind kind() const = 0;
};

/// Standard input and output, a terminal put into raw mode.
std::unique_ptr<Transport> openStdio(std::string* err);
/// The controlling terminal in raw mode, CP437 shown as UTF-8 when `utf8`.
std::unique_ptr<Transport> openLocal(bool utf8, std::string* err);
/// An inherited socket descriptor; with `telnet` the door negotiates
/// character mode on it and does the telnet protocol itself.
std::unique_ptr<Transport> openSocket(long fd, bool telnet, std::string* err);
/// A serial device at `bps` (0 keeps the line's speed).
std::unique_ptr<Transport> openSerial(const std::string& device, long bps, std::string* err);

/// True when `fd` is an open socket descriptor of this process.
bool isOpenSocket(long fd);

/// True when the locale the program runs in (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool localeIsUtf8();

}  // namespace kit
