#pragma once
// The kit's one state record, behind the facade of door_kit.h.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/input/key_decoder.h"
#include "kit/screen/attribute_codes.h"
#include "kit/session/signals.h"
#include "kit/settings.h"
#include "kit/transport/transport.h"
#include "platform/clock.h"

namespace kit {

struct KitState {
  KitSettings settings;
  platform::Clock* clock = &platform::realClock();
  std::unique_ptr<Transport> transport;
  bool started = false;
  bool closed = false;       ///< the closing work has run
  bool carrierLost = false;
  std::string out;           ///< bytes for the caller not yet written
  int attribute = kUnknownAttribute;
  KeyDecoder decoder;
  std::deque<Key> keys;      ///< typed ahead, waiting for getAnswer or inputLine
  std::int64_t lastKeyMs = 0;
  std::int64_t timeUpAtMs = -1;     ///< monotonic; -1 for no limit
  std::int64_t escapeAtMs = -1;     ///< when a lone ESC counts as a key
  std::int64_t inactivityMs = 0;
  std::vector<std::function<void()>> cleanups;
  struct Removal {
    std::string path;
    int slot;           ///< for the signal handler, -1 when none was free
    FileIdentity id;
  };
  std::map<int, Removal> removals;
  int nextRemoval = 1;
  std::string logPath;       ///< absolute, empty when logging is off
  std::string endReason;     ///< for the log's end line
};

/// The process's kit.
KitState& kitState();

}  // namespace kit
