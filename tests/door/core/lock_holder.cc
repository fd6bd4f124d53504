// A node for the lock tests: takes a lock as the door does, reports when it
// got it, holds it, and lets it go.
//
//   lock_holder [TIMES] nokit FILE HOLD_MS
//     lockFile(FILE) with a plain sleep for its waits, hold HOLD_MS, unlockFile(FILE), exit 0.
//   lock_holder [TIMES] kit CONFIG FILE HOLD_MS [OTHER]
//     starts a session with CONFIG, lockFile(FILE) with its waits; then waits for the lock of
//     OTHER too when given, else holds FILE for HOLD_MS with the kit serviced.
//
// TIMES are the lock's timings (platform::LockTimes), each as a word of its
// own: max-wait=MS, step=MS, stale-age=MS, leftover-age=MS; the rest keep
// the door's. The waits are scaled by the wait unit VELMORA_TEST_SECOND_MS
// as the door scales them.
//
// Each run first waits for the start of a second, unless the word "at-once"
// comes among the TIMES. Reports go to standard
// error (standard output may be the caller's line): "STARTED <wall ms>",
//   "LOCKED <wall ms> <held> <result>", "RELEASING <wall ms> <held>" and
//   "UNLOCKED <wall ms>", where <held> is lockStillHeld() as 1 or 0 and
//   <result> lockFile()'s answer: Held, Busy or Unavailable. The times are the
//   time of day.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/lock_file.h"
#include "kit/door_kit.h"
#include "platform/cleanup.h"
#include "platform/clock.h"
#include "platform/lock_file.h"

using namespace platform;

namespace {

// The timings given on the command line, and the wait the node uses.
platform::LockTimes lockTimes;
platform::LockWait lockWait;
bool atOnce = false;

// The door's lock call with the timings of this run.
LockResult takeLock(const std::string& file) { return platform::lockFile(file, lockWait, lockTimes); }

// Reads one "name=MS" word into the timings, or "at-once"; false when it is
// neither.
bool readOption(const std::string& word) {
  if (word == "at-once") {
    atOnce = true;
    return true;
  }
  const std::size_t eq = word.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = word.substr(0, eq), value = word.substr(eq + 1);
  char* end = nullptr;
  const long ms = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || ms < 0 || ms > 600000) return false;
  int* field = name == "max-wait"       ? &lockTimes.maxWaitMs
               : name == "step"         ? &lockTimes.stepMs
               : name == "stale-age"    ? &lockTimes.staleAgeMs
               : name == "leftover-age" ? &lockTimes.leftoverAgeMs
                                        : nullptr;
  if (!field) return false;
  *field = static_cast<int>(ms);
  return true;
}

const char* resultName(LockResult r) {
  switch (r) {
    case LockResult::Held:
      return "Held";
    case LockResult::Busy:
      return "Busy";
    case LockResult::Unavailable:
      break;
  }
  return "Unavailable";
}

void report(const char* what, const std::string& file, const char* result = "") {
  long long now = platform::realClock().wallMs();
  if (file.empty())
    std::fprintf(stderr, "%s %lld\n", what, now);
  else
    std::fprintf(stderr, "%s %lld %d %s\n", what, now, lockStillHeld(file) ? 1 : 0, result);
  std::fflush(stderr);
}

void sleepMs(long ms) { platform::sleepMs(ms); }

// The hold ends at a deadline on the monotonic clock taken before the lock is
// reported, so that a node stopped (SIGSTOP) right after its report and
// continued later ends its hold when it was due, not a whole hold later.
std::int64_t holdUntil(long holdMs) { return platform::realClock().monotonicMs() + holdMs; }
void holdTill(std::int64_t end) { platform::sleepMs(end - platform::realClock().monotonicMs()); }

// Starts the lock just after a change of the second, so that a one-second
// wait, had there been one, would last most of a second.
void startOfSecond() {
  long long now = platform::realClock().wallMs();
  if (!atOnce) sleepMs(static_cast<long>(1050 - now % 1000));
  report("STARTED", "");
}

int runWithoutKit(const std::string& file, long holdMs) {
  startOfSecond();
  // Before a session runs the door waits for a lock with a plain sleep.
  lockWait = [](int ms) { platform::sleepMs(std::int64_t{ms} * kit::secondMs() / 1000); };
  const LockResult got = takeLock(file);
  const std::int64_t end = holdUntil(holdMs);
  report("LOCKED", file, resultName(got));
  holdTill(end);
  report("RELEASING", file);
  unlockFile(file);
  report("UNLOCKED", "");
  return 0;
}

int runWithKit(const std::string& config, const std::string& file, long holdMs, const char* other) {
  static kit::Session session;
  kit::KitSettings& s = session.settings();
  s.useConfigFile = true;
  s.configFileName = config;
  session.init();
  lockWait = [](int ms) { session.waitMs(std::int64_t{ms} * kit::secondMs() / 1000); };
  startOfSecond();
  const LockResult got = takeLock(file);
  const std::int64_t end = holdUntil(holdMs);
  report("LOCKED", file, resultName(got));
  if (other) {
    const LockResult second = takeLock(other);
    report("LOCKED", other, resultName(second));
    unlockFile(other);
  } else {
    // Held with the kit serviced, as a door holds a lock while it works.
    while (platform::realClock().monotonicMs() < end) session.waitSeconds(1);
  }
  report("RELEASING", file);
  unlockFile(file);
  report("UNLOCKED", "");
  session.finish();
}

}  // namespace

int main(int argc, char** argv) {
  platform::installCleanup();
  // The timings come first; what follows is the mode and its words.
  int first = 1;
  while (first < argc && readOption(argv[first])) ++first;
  argc -= first - 1;
  argv += first - 1;
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "nokit" && argc == 4) return runWithoutKit(argv[2], std::atol(argv[3]));
  if (mode == "kit" && (argc == 5 || argc == 6))
    return runWithKit(argv[2], argv[3], std::atol(argv[4]), argc == 6 ? argv[5] : nullptr);
  std::fprintf(stderr, "usage: lock_holder [TIMES] nokit FILE HOLD_MS | [TIMES] kit CONFIG FILE HOLD_MS [OTHER]\n");
  return 2;
}
