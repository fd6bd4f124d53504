// The alias files at 10 000, 100 000 and 1 000 000 lines: the door's start-up
// with the caller's entries loaded, its used-name test and a removal's
// rewrite, each next to a standard tool doing the same file work in the same
// run (grep -F for the reads, cp for the rewrite). Prints a table of medians
// and ratios; peak resident memory shows whether the door streams.
//
//   bench_alias [max-lines]      (default 1000000)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/alias/measure.h"

namespace {

const std::string kOwner = "pat.elmore";

// ALIAS.IN and ALIAS.OUT of `lines` lines each; the caller owns five lines of
// ALIAS.IN spread through it and one of ALIAS.OUT in its middle.
void makeFiles(const std::string& dir, long lines) {
  std::string in, out;
  in.reserve(static_cast<std::size_t>(lines) * 28);
  out.reserve(static_cast<std::size_t>(lines) * 28);
  char buf[96];
  for (long i = 0; i < lines; ++i) {
    if (i % (lines / 5) == lines / 10) {
      std::snprintf(buf, sizeof buf, "mine%ld,%s\r\n", i, kOwner.c_str());
    } else {
      std::snprintf(buf, sizeof buf, "alias%07ld,user.%07ld\r\n", i, i);
    }
    in += buf;
    if (i == lines / 2) std::snprintf(buf, sizeof buf, "%s,pat.out\r\n", kOwner.c_str());
    else std::snprintf(buf, sizeof buf, "user.%07ld,out%07ld\r\n", i, i);
    out += buf;
  }
  bench::writeFile(dir + "/ALIAS.IN", in);
  bench::writeFile(dir + "/ALIAS.OUT", out);
  bench::writeFile(dir + "/ALIAS.IN.pristine", in);
}

struct Row {
  const char* what;
  long lines;
  bench::Measured door, base;
};

void print(const Row& r) {
  std::printf("%-22s %9ld %10.1f %10.1f %7.2fx %10ld %10ld\n", r.what, r.lines, r.door.wallMs, r.base.wallMs,
              r.door.wallMs / r.base.wallMs, r.door.maxRssKiB, r.base.maxRssKiB);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const long maxLines = argc > 1 ? std::atol(argv[1]) : 1000000;
  const auto board = bench::makeBoard(10);
  const std::string uucp = board->aliasDir();
  const std::string node = board->nodeDir(1);
  const std::string in = uucp + "/ALIAS.IN", out = uucp + "/ALIAS.OUT";

  std::printf("%-22s %9s %10s %10s %8s %10s %10s\n", "operation", "lines", "door ms", "base ms", "ratio",
              "door KiB", "base KiB");
  double lastStartup = 0;
  for (long lines = 10000; lines <= maxLines; lines *= 10) {
    makeFiles(uucp, lines);
    const int runs = lines >= 1000000 ? 3 : lines >= 100000 ? 5 : 9;

    // Start-up: the real door to its main screen (and Q), against grep -F
    // finding the caller's lines in both files.
    bench::Launch door = bench::command({VELMO, "velmo.cfg"}, node, "Q");
    bench::Launch grep = bench::command({"grep", "-F", kOwner, in, out});
    Row startup{"start-up, entries", lines, bench::median(door, runs), bench::median(grep, runs)};
    print(startup);
    if (startup.door.output.find("mine") == std::string::npos) std::printf("  (the door did not show the entries!)\n");

    // The door's load alone, without its screens.
    bench::Launch load = bench::command({ALIAS_OP, "load", in, out, kOwner});
    print({"load, file work", lines, bench::median(load, runs), startup.base});

    // The used-name test of a free name: a scan of the whole file.
    bench::Launch used = bench::command({ALIAS_OP, "used", in, "newname", kOwner});
    bench::Launch grepUsed = bench::command({"grep", "-F", "-q", "newname", in});
    print({"used-name test", lines, bench::median(used, runs), bench::median(grepUsed, runs)});

    // A removal's rewrite of the whole file, against cp of it.
    bench::Measured removal, copy;
    {
      std::vector<bench::Measured> d, c;
      for (int i = 0; i < runs; ++i) {
        bench::run(bench::command({"cp", uucp + "/ALIAS.IN.pristine", in}));
        d.push_back(bench::run(bench::command({ALIAS_OP, "remove", in, kOwner, "mine" + std::to_string(lines / 10)})));
        c.push_back(bench::run(bench::command({"cp", uucp + "/ALIAS.IN.pristine", uucp + "/ALIAS.COPY"})));
      }
      auto byWall = [](const bench::Measured& a, const bench::Measured& b) { return a.wallMs < b.wallMs; };
      std::sort(d.begin(), d.end(), byWall);
      std::sort(c.begin(), c.end(), byWall);
      removal = d[d.size() / 2];
      copy = c[c.size() / 2];
    }
    print({"removal rewrite", lines, removal, copy});
    if (lastStartup > 0) std::printf("  start-up grew %.1fx for 10x the lines\n", startup.door.wallMs / lastStartup);
    lastStartup = startup.door.wallMs;
  }
  return 0;
}
