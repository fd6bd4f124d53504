#pragma once
// Starting the alias_worker test program and small file helpers shared by
// the crash, reader and take-over tests.

#include <memory>
#include <string>
#include <vector>

#include "tests/harness/process.h"

namespace stress {

/// Starts alias_worker with `args` and the given wait unit; waits for its
/// "starting" line when `awaitStart` is set. Null when it did not start.
std::unique_ptr<harness::Process> startWorker(const std::vector<std::string>& args, int secondMs,
                                              bool awaitStart = true);
/// The same on another machine: `launcher` runs alias_worker there (see Site).
std::unique_ptr<harness::Process> startWorkerOn(const std::vector<std::string>& launcher,
                                                const std::vector<std::string>& args, int secondMs,
                                                bool awaitStart = true);

/// Sends `sig` to the program a launcher started for `p`: the last of the
/// chain of only children below it (p itself when it has none).
void signalInnermost(harness::Process& p, int sig);

/// `count` unique lines "baseNNNN,user.NNNN" with CR LF, owned by nobody who
/// takes part in a test.
std::string baseLines(int count);

/// True when a file of that name exists.
bool fileExists(const std::string& path);

/// Size of the file, -1 when it does not exist.
long fileSize(const std::string& path);

}  // namespace stress
