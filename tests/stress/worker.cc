#include "tests/stress/worker.h"

#include <sys/stat.h>

#include <cstdio>

namespace stress {

std::unique_ptr<harness::Process> startWorker(const std::vector<std::string>& args, int secondMs,
                                              bool awaitStart) {
  auto p = std::make_unique<harness::Process>();
  harness::RunOptions o;
  o.argv = {ALIAS_WORKER};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.pipes = true;
  o.env.push_back({"VELMORA_TEST_SECOND_MS", std::to_string(secondMs)});
  if (!p->start(o)) return nullptr;
  if (awaitStart && !p->waitForText("starting\n", 10000)) return nullptr;
  return p;
}

std::string baseLines(int count) {
  std::string out;
  char buf[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf, "base%04d,user.%04d\r\n", i, i);
    out += buf;
  }
  return out;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

long fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

}  // namespace stress
