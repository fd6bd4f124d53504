#include "kit/session/kit_log.h"

#include <fcntl.h>

#include <cstdio>

#include "kit/settings.h"
#include "platform/dos_text.h"
#include "platform/paths.h"
#include "platform/printable.h"
#include "platform/unique_fd.h"

namespace kit {

std::string logFilePath(const Config& config, std::string_view startDir) {
  if (config.disableLogging || config.logFileName.empty()) return {};
  const std::string& name = config.logFileName;
  if (startDir.empty() || name.front() == '/') return name;
  return platform::joinPath(startDir, name);
}

int appendLogLine(const std::string& path, platform::Clock& clock, std::string_view text) {
  if (path.empty()) return 0;
  platform::UniqueFd fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return 0;
  std::tm t = clock.localTime();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d  ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  // One write per line, so lines of nodes sharing the file never interleave.
  // Lines quote the caller's name and the board's files: a control byte in
  // them must neither drive the terminal the sysop reads the log on nor break
  // the line in two.
  return platform::writeAll(fd.get(), platform::dosLine(platform::printable(std::string(stamp) + std::string(text))))
             ? 1
             : 0;
}

}  // namespace kit
