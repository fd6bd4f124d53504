#pragma once
// The door kit's settings: what the door fills in before the kit starts, what
// the configuration file and the drop file put there, and what the kit works
// out at start. The kit knows nothing of aliases.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kit {

/// The kit's own endings, as exit statuses for the board's batch file.
constexpr int kCarrierLost = 1;
constexpr int kSysopHangup = 2;
constexpr int kTimeUp = 3;
constexpr int kInactivity = 4;
constexpr int kReturnToBoard = 5;
/// The kit could not start (no readable drop file outside local mode, a
/// transport that cannot be opened). Distinct from every other status.
constexpr int kCriticalError = 10;

/// Keyboard inactivity limit when the configuration gives none, in seconds.
constexpr int kDefaultInactivitySeconds = 300;

/// How the caller is connected.
enum class TransportKind { Auto, Local, Stdio, Socket, Serial };

/// Terminal capabilities that decide how colours and cursor moves are sent.
enum class Graphics { Plain, Ansi, Avatar };

/// One weekday's paging hours, minutes after midnight.
struct PagingHours {
  bool present = false;
  int start = 0;
  int end = 0;
  bool operator==(const PagingHours&) const = default;
};

struct Config;

/// Called with the upper-cased keyword (at most 32 characters) and its value
/// for every keyword line of the configuration file, after the kit has
/// applied its own keywords to `config` (which the handler may change too:
/// a door keyword can stand for a kit setting).
using KeywordHandler =
    std::function<void(const std::string& keyword, const std::string& value, Config& config)>;

/// What the configuration file says, as the kit's keywords set it. The
/// keywords of DOS hardware and memory (PortAddress, PortIRQ, ReceiveBuffer,
/// TransmitBuffer, NoFossil, NoFIFO, FIFOTriggerSize, the swapping keywords,
/// Personality) and the colours of the kit's own screens are recognised and
/// ignored: the door's handler still sees their lines.
struct Config {
  bool localMode = false;      ///< the LocalMode keyword (or the door's local mode, given to the reader)
  bool nodeSet = false;
  int node = 1;
  std::string bbsDir;          ///< drop-file location: a directory or the drop file itself
  std::string doorDir;
  std::string logFileName;
  bool disableLogging = false;
  std::array<PagingHours, 7> pagingHours{};  ///< Sunday first
  int maximumDoorTime = 0;     ///< minutes, 0 for no limit
  bool inactivityTimeoutSet = false;  ///< an InactivityTimeout line was read
  int inactivityTimeout = 0;   ///< its value, applied after the drop file
  bool pageDurationSet = false;
  int pageDuration = 0;
  bool sysopNameSet = false;
  std::string sysopName;
  bool systemNameSet = false;
  std::string systemName;
  long lockedBps = 0;
  bool serialPortSet = false;
  int serialPort = 0;          ///< counted from 0: /dev/ttyS<n>
  std::string customFileName;
  std::vector<std::string> customFileLines;  ///< words of CustomFileLine, upper-cased
  // Our extensions for Linux boards.
  bool telnet = false;         ///< filter telnet commands on the caller's stream
  TransportKind transport = TransportKind::Auto;
  bool operator==(const Config&) const = default;
};

/// What the drop file told about the caller and the board.
struct DropInfo {
  std::string path;            ///< the drop file read, empty when none
  std::string format;          ///< "DOOR.SYS", "DOOR32.SYS", "DORINFO", ...
  std::string userName;        ///< the caller's (real) name as the board wrote it
  std::string alias;           ///< handle, where the format has one
  std::string location;
  Graphics graphics = Graphics::Plain;
  long secondsLeft = -1;       ///< -1 when the file does not say
  int node = -1;
  std::string sysopName;
  std::string systemName;
  int commType = -1;           ///< DOOR32.SYS line 1 (0 local, 1 serial, 2 telnet)
  long commHandle = -1;        ///< DOOR32.SYS line 2
  long baud = 0;
  int comPort = -1;            ///< 0 for a local caller where the format says so
  int screenLength = 0;
  int security = 0;
  bool local = false;          ///< the board says the caller is at the console
};

struct KitSettings {
  // --- Filled by the door before the session starts -----------------------
  bool localMode = false;      ///< LOCAL argument (the LocalMode keyword adds to it at start)
  std::string userName;        ///< caller's name (typed in local mode, else from the drop file)
  bool useConfigFile = false;  ///< read the configuration file during start
  KeywordHandler keywordHandler;
  std::string configFileName;  ///< empty means "door.cfg"
  /// Called once the configuration file has been read (`found` false when
  /// none could be opened), before the drop file is looked for: the door
  /// refuses a configuration it cannot work with before anything else.
  std::function<void(bool found)> configurationRead;
  int serialIrq = 0;           ///< kept; no effect on Linux
  std::string programName;
  bool atEscape = true;        ///< "@" + attribute byte changes colour in print()

  // --- From the configuration file ----------------------------------------
  Config config;

  // --- Worked out during start --------------------------------------------
  DropInfo drop;
  int node = 1;                ///< TASK, the Node keyword, the drop file's node, 1
  std::string sysopName;       ///< effective: configuration over drop file over "Sysop"
  std::string systemName;
  Graphics graphics = Graphics::Plain;
  bool userAnsi = false;       ///< ANSI or AVATAR graphics
  long secondsLeft = 0;        ///< caller's time in the door, after MaximumDoorTime; -1 for no limit
  int inactivityTimeout = 0;   ///< seconds, 0 for the default
  int pageStart = 0, pageEnd = 0;  ///< today's paging hours
  bool pagingHoursToday = false;
  TransportKind activeTransport = TransportKind::Auto;
  std::string startDirectory;  ///< where the program started, restored at exit
  std::string lastError;       ///< why the kit could not start, for its message
};

}  // namespace kit
