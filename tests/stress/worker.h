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

/// `count` unique lines "baseNNNN,user.NNNN" with CR LF, owned by nobody who
/// takes part in a test.
std::string baseLines(int count);

/// True when a file of that name exists.
bool fileExists(const std::string& path);

/// Size of the file, -1 when it does not exist.
long fileSize(const std::string& path);

}  // namespace stress
