// The door's start-up latency to a fully drawn main screen, next to a
// program that only prints the same bytes and to the least work that also
// finds the caller's entries in both alias files (bench_least_work screen):
// with small alias files and with 10 000 lines each, the door's C++ runtime
// linked dynamically and, when a second build is named, statically. Then
// what the door costs while it waits: at the main menu for 10 s, and for a
// stale lock for about 5 s, as CPU time over wall time (a share of one
// core), next to sleep(1) doing nothing. "faults" is the fewest minor page
// faults of a run (the pages a process touched first, counted from the fork,
// which costs every contender the same).
//
//   bench_startup [runs [velmo-with-static-runtime]]     (default 21 runs)
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/alias/measure.h"
#include "tests/support/screen_texts.h"

namespace {

const std::string& kLastText = support::kMain;

void share(const char* what, const bench::Measured& m) {
  std::printf("%-34s %10.1f %10.1f %9.3f %%\n", what, m.wallMs, m.cpuMs, 100.0 * m.cpuMs / m.wallMs);
}

struct Contender {
  const char* label;
  bench::Launch launch;
  bench::Runs runs;
};

// The door's main screen for the board's files, written to `screenFile`;
// its length, 0 when the door showed none.
std::size_t captureScreen(const std::string& node, const std::string& screenFile) {
  bench::Measured first = bench::run(bench::command({VELMO, "velmo.cfg"}, node, "Q"));
  std::size_t end = first.output.find(kLastText);
  if (end == std::string::npos) {
    std::fprintf(stderr, "the door showed no main screen (status %d)\n", first.status);
    return 0;
  }
  end += kLastText.size();
  bench::writeFile(screenFile, first.output.substr(0, end));
  return end;
}

// All contenders interleaved, `runs` times; a table of min and median with
// the ratio of each to the last (the floor).
void race(const char* title, std::vector<Contender>& all, int runs, std::size_t bytes) {
  for (int i = 0; i < runs; ++i)
    for (Contender& c : all) c.runs.add(bench::run(c.launch));
  const bench::Summary floor = all.back().runs.summary();
  std::printf("\n%-40s %9s %9s %8s %9s %7s   (%zu bytes, %d runs)\n", title, "min ms", "med ms", "ratio",
              "peak KiB", "faults", bytes, runs);
  for (Contender& c : all) {
    const bench::Summary s = c.runs.summary();
    std::printf("%-40s %9.3f %9.3f %7.2fx %9ld %7ld\n", c.label, s.minMs, s.medianMs, s.medianMs / floor.medianMs,
                s.maxRssKiB, s.minorFaults);
  }
}

void startupAt(const std::string& what, int runs, const char* staticVelmo, const std::string& node,
               const std::string& uucp) {
  const std::string screenFile = node + "/screen.bin";
  const std::size_t end = captureScreen(node, screenFile);
  if (end == 0) std::exit(1);
  auto until = [end](bench::Launch l) {
    l.untilBytes = end;
    return l;
  };
  std::vector<Contender> all;
  all.push_back({"door, C++ runtime dynamic", until(bench::command({VELMO, "velmo.cfg"}, node, "Q")), {}});
  if (staticVelmo)
    all.push_back({"door, C++ runtime static", until(bench::command({staticVelmo, "velmo.cfg"}, node, "Q")), {}});
  all.push_back({"least work (entries + screen)",
                 until(bench::command({LEAST_WORK, "screen", uucp + "/ALIAS.IN", uucp + "/ALIAS.OUT", bench::kOwner,
                                       screenFile},
                                      "", "Q")),
                 {}});
  all.push_back({"print the screen only", until(bench::command({PRINT_SCREEN, screenFile}, "", "Q")), {}});
  race(("start-up to a drawn main screen, " + what).c_str(), all, runs, end);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  const char* staticVelmo = argc > 2 ? argv[2] : nullptr;
  const auto board = bench::makeBoard(5);
  const std::string uucp = board->aliasDir();
  const std::string node = board->nodeDir(1);

  {
    const bench::AliasFiles files = bench::makeAliasFiles(10000);
    bench::writeFile(uucp + "/ALIAS.IN", files.in);
    bench::writeFile(uucp + "/ALIAS.OUT", files.out);
  }
  bench::shrink();
  startupAt("10 000 lines", runs, staticVelmo, node, uucp);

  bench::writeFile(uucp + "/ALIAS.IN", "pat.e,pat.elmore\r\nelmo,pat.elmore\r\n");
  bench::writeFile(uucp + "/ALIAS.OUT", "pat.elmore,pat.e\r\n");
  startupAt("small files", runs, staticVelmo, node, uucp);
  const std::size_t end = harness::readFile(node + "/screen.bin").size();

  std::printf("\n%-34s %10s %10s %11s\n", "waiting", "wall ms", "cpu ms", "one core");
  bench::Launch idle = bench::command({VELMO, "velmo.cfg"}, node);
  idle.untilBytes = end;
  idle.laterAfterMs = 10000;
  idle.later.assign(1, 'Q');
  bench::Measured atMenu = bench::run(idle);
  atMenu.wallMs = 10000 + atMenu.wallMs;  // the wall clock stopped at the drawn screen
  share("door at the main menu, 10 s", atMenu);

  bench::writeFile(uucp + "/ALIAS.IX", "");  // left by a door that was killed
  bench::Measured stale = bench::run(bench::command({VELMO, "velmo.cfg"}, node, "Q"));
  share("door waiting for a stale lock", stale);

  bench::Measured sleeping = bench::run(bench::command({"sleep", "5"}));
  share("baseline: sleep 5", sleeping);
  return 0;
}
