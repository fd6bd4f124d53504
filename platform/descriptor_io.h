#pragma once
// Reading and writing a file descriptor through signals: the one read and
// the one write loop that retry where a signal cut the call short.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/// read(2) of at most `size` bytes into `buf`, started again whenever a
/// signal interrupts it before any byte arrived (EINTR). The bytes read, 0 at
/// the end of the file, -1 with errno on any other failure (EAGAIN included,
/// for a descriptor that does not wait).
ssize_t readSome(int fd, char* buf, std::size_t size);

/// Appends what `fd` holds from where it stands to its end to `text`, at
/// most `limit` bytes of it. At the limit the reading stops and the rest is
/// left unread: `limit` bytes appended may be the whole of it or only its
/// start, so a caller that must know asks for one byte more than it takes
/// and refuses a text that long. False, with errno, on a read error (the
/// bytes read before it stay appended).
bool readToEnd(int fd, std::string& text, std::size_t limit = static_cast<std::size_t>(-1));

/// write(2) until every byte is out, retrying on EINTR and short writes.
bool writeAll(int fd, std::string_view bytes);

}  // namespace platform
