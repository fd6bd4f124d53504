#pragma once
// Drop files as boards write them for the door.

#include <string>

namespace support {

/// The caller of a DOOR.SYS.
struct DoorSysCaller {
  std::string name = "Pat Elmore";
  std::string graphics = "GR";  ///< line 20: "GR" (ANSI) or "NG" (plain)
  int node = 3;                 ///< line 4
};

/// A 52-line DOOR.SYS with CR LF, 45 minutes left, as a board writes it.
std::string doorSys(const DoorSysCaller& caller = {});

/// An 11-line DOOR32.SYS with CR LF for Pat Elmore with ANSI on node 1:
/// comm type `commType` (0 local or standard I/O, 2 telnet socket) and
/// handle `handle`.
std::string door32Sys(int commType, int handle);

}  // namespace support
