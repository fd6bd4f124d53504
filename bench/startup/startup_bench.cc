// The door's start-up latency to a fully drawn main screen, next to a minimal
// program that prints the same bytes, and what the door costs while it waits:
// at the main menu for 10 s, and for a stale lock for about 5 s, as CPU time
// over wall time (a share of one core), next to sleep(1) doing nothing.
//
//   bench_startup [runs]     (default 21)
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  const auto board = bench::makeBoard(5);
  const std::string uucp = board->aliasDir();
  const std::string node = board->nodeDir(1);
  bench::writeFile(uucp + "/ALIAS.IN", "pat.e,pat.elmore\r\nelmo,pat.elmore\r\n");
  bench::writeFile(uucp + "/ALIAS.OUT", "pat.elmore,pat.e\r\n");

  // The main screen's bytes, as the door sends them.
  bench::Measured first = bench::run(bench::command({VELMO, "velmo.cfg"}, node, "Q"));
  std::size_t end = first.output.find(kLastText);
  if (end == std::string::npos) {
    std::fprintf(stderr, "the door showed no main screen (status %d)\n", first.status);
    return 1;
  }
  end += kLastText.size();
  const std::string screenFile = node + "/screen.bin";
  bench::writeFile(screenFile, first.output.substr(0, end));

  bench::Launch door = bench::command({VELMO, "velmo.cfg"}, node, "Q");
  door.untilBytes = end;
  bench::Launch minimal = bench::command({PRINT_SCREEN, screenFile}, "", "Q");
  minimal.untilBytes = end;
  std::vector<double> d, m;
  for (int i = 0; i < runs; ++i) {  // interleaved, so both meet the same machine
    d.push_back(bench::run(door).wallMs);
    m.push_back(bench::run(minimal).wallMs);
  }
  std::sort(d.begin(), d.end());
  std::sort(m.begin(), m.end());
  std::printf("%-34s %10s %10s %9s\n", "start-up to a drawn main screen", "door ms", "base ms", "ratio");
  std::printf("%-34s %10.2f %10.2f %8.2fx   (%zu bytes, median of %d)\n", "", d[d.size() / 2], m[m.size() / 2],
              d[d.size() / 2] / m[m.size() / 2], end, runs);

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
