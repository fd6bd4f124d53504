// The door's alias-file work against the least work the machine needs for
// it (bench_least_work: mmap and memmem, copy_file_range of the unchanged
// spans, fsync, rename), with grep writing its output to a file as a
// familiar reference, all three interleaved in the same run. Every
// operation at 10 000, 100 000 and 1 000 000 lines, on the disk the
// temporary directory lies on and on tmpfs: start-up to the drawn main
// screen (the real velmo on pipes), the used-name test of a new incoming
// alias (both files), an incoming addition, an incoming removal and an
// outgoing replacement. A rewrite's result is checked to be byte for byte
// the door's. Prints min and median wall times, the ratios door /
// least work and door / grep, the door's peak memory and its time per line.
//
//   bench_alias [max-lines]      (default 1000000)
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/alias/measure.h"
#include "tests/support/screen_texts.h"

namespace {

struct Place {
  const char* label;
  std::string dir;
};

struct Row {
  const char* what;
  long lines;
  bench::Summary door, least, grep;
};

void header() {
  std::printf("%-16s %9s %9s %9s %9s %9s %7s %9s %7s %9s %8s\n", "operation", "lines", "door min", "door med",
              "least min", "least med", "ratio", "grep med", "/grep", "door KiB", "ns/line");
}

void print(const Row& r) {
  std::printf("%-16s %9ld %9.2f %9.2f %9.2f %9.2f %6.2fx %9.2f %6.2fx %9ld %8.1f\n", r.what, r.lines, r.door.minMs,
              r.door.medianMs, r.least.minMs, r.least.medianMs, r.door.medianMs / r.least.medianMs, r.grep.medianMs,
              r.door.medianMs / r.grep.medianMs, r.door.maxRssKiB, r.door.medianMs * 1e6 / r.lines);
  std::fflush(stdout);
}

// Runs the three interleaved, `runs` times; `before` prepares each run of
// each, `after(i, which, m)` checks it.
Row measure(const char* what, long lines, int runs, const bench::Launch& door, const bench::Launch& least,
            const bench::Launch& grep, const std::function<void()>& before,
            const std::function<void(int, int, const bench::Measured&)>& after) {
  bench::Runs d, l, g;
  for (int i = 0; i < runs; ++i) {
    const bench::Launch* all[3] = {&door, &least, &grep};
    bench::Runs* into[3] = {&d, &l, &g};
    for (int which = 0; which < 3; ++which) {
      if (before) before();
      bench::Measured m = bench::run(*all[which]);
      into[which]->add(m);
      if (after) after(i, which, m);
    }
  }
  return {what, lines, d.summary(), l.summary(), g.summary()};
}

std::string cpuModel() {
  std::string info = harness::readFile("/proc/cpuinfo");
  auto at = info.find("model name");
  if (at == std::string::npos) return "?";
  auto colon = info.find(':', at), end = info.find('\n', at);
  return info.substr(colon + 2, end - colon - 2);
}

void machine() {
  struct utsname u;
  ::uname(&u);
  std::printf("machine: %s %s %s; CPU %s, %ld online\n", u.sysname, u.release, u.machine, cpuModel().c_str(),
              ::sysconf(_SC_NPROCESSORS_ONLN));
}

void complain(const std::string& what) { std::printf("  !! %s\n", what.c_str()); }

void benchPlace(const Place& place, long maxLines) {
  const auto board = bench::makeBoard(10, place.dir);
  const std::string uucp = board->aliasDir(), node = board->nodeDir(1);
  const std::string in = uucp + "/ALIAS.IN", out = uucp + "/ALIAS.OUT";
  const std::string scratch = board->root() + "/scratch";
  ::mkdir(scratch.c_str(), 0755);
  const std::string grepOut = scratch + "/grep.out", screenFile = scratch + "/screen.bin";
  std::printf("\n== %s: %s, file system %s\n", place.label, place.dir.c_str(), bench::fileSystemOf(uucp).c_str());
  bench::shrink();
  std::printf("(a child's peak memory counts from what it was forked from: true(1) peaks at %ld KiB here)\n",
              bench::run(bench::command({"true"})).maxRssKiB);
  header();

  const std::string pristineIn = scratch + "/ALIAS.IN.pristine", pristineOut = scratch + "/ALIAS.OUT.pristine";
  const std::string doorResult = scratch + "/door.result";
  for (long lines = 10000; lines <= maxLines; lines *= 10) {
    std::string firstOwnedAlias;
    {
      // Kept on the disk, not in this process: see bench::shrink.
      const bench::AliasFiles files = bench::makeAliasFiles(lines);
      bench::writeFileSynced(pristineIn, files.in);
      bench::writeFileSynced(pristineOut, files.out);
      firstOwnedAlias = files.firstOwnedAlias;
    }
    bench::shrink();
    bench::copyFileSynced(pristineIn, in);
    bench::copyFileSynced(pristineOut, out);
    const int runs = lines >= 1000000 ? 15 : lines >= 100000 ? 21 : 31;
    const std::string& owner = bench::kOwner;

    // Start-up: the real door to its drawn main screen, the least work
    // scanning both files for the caller's entries and writing the same
    // bytes (after checking that they show what it found).
    bench::Measured first = bench::run(bench::command({VELMO, "velmo.cfg"}, node, "Q"));
    std::size_t end = first.output.find(support::kMain);
    if (end == std::string::npos || first.output.find(firstOwnedAlias) == std::string::npos) {
      complain("the door did not show the caller's entries (status " + std::to_string(first.status) + ")");
      return;
    }
    end += support::kMain.size();
    const std::string screen = first.output.substr(0, end);
    bench::writeFile(screenFile, screen);
    bench::Launch door = bench::command({VELMO, "velmo.cfg"}, node, "Q");
    door.untilBytes = end;
    bench::Launch least = bench::command({LEAST_WORK, "screen", in, out, owner, screenFile}, "", "Q");
    least.untilBytes = end;
    bench::Launch grep = bench::command({"grep", "-F", "-i", owner, in, out});
    grep.stdoutFile = grepOut;
    print(measure("start-up", lines, runs, door, least, grep, nullptr,
                  [&](int i, int which, const bench::Measured& m) {
                    if (i == 0 && which == 1 && m.output.compare(0, end, screen) != 0)
                      complain("the least-work screen differs from the door's");
                  }));

    // The used-name test of a free name: every line of both files.
    const std::string name = "newname";
    auto statusIs = [&](int want) {
      return [want](int i, int which, const bench::Measured& m) {
        if (i == 0 && which < 2 && m.status != want)
          complain(std::string(which == 0 ? "door" : "least work") + " exited " + std::to_string(m.status));
      };
    };
    print(measure("used-name test", lines, runs, bench::command({ALIAS_OP, "used", in, out, name, owner}),
                  bench::command({LEAST_WORK, "used", in, out, name, owner}),
                  [&] {
                    bench::Launch g = bench::command({"grep", "-F", "-i", name, in, out});
                    g.stdoutFile = grepOut;
                    return g;
                  }(),
                  nullptr, statusIs(0)));

    // The rewrites: each run starts from the generated file, flushed to the
    // disk; the first run's results of door and least work must be the same
    // bytes. grep -v writes the file without one line to the scratch
    // directory (a full scan and a full write, no flush).
    auto rewriteRow = [&](const char* what, const std::string& target, const std::string& pristine,
                          std::vector<std::string> doorArgs, std::vector<std::string> leastArgs,
                          const std::string& dropped) {
      bench::Launch g = bench::command({"grep", "-v", "-F", "-i", dropped, target});
      g.stdoutFile = grepOut;
      Row r = measure(what, lines, runs, bench::command(std::move(doorArgs)), bench::command(std::move(leastArgs)), g,
                      [&] { bench::copyFileSynced(pristine, target); },
                      [&](int i, int which, const bench::Measured& m) {
                        if (i != 0 || which == 2) return;
                        if (m.status != 0) complain(std::string(what) + " exited " + std::to_string(m.status));
                        if (which == 0) {
                          bench::copyFileSynced(target, doorResult);
                          if (bench::sameBytes(target, pristine)) complain(std::string(what) + ": the file did not change");
                        } else if (!bench::sameBytes(target, doorResult)) {
                          complain(std::string(what) + ": the least work's file is not the door's");
                        }
                      });
      bench::copyFileSynced(pristine, target);
      print(r);
    };
    rewriteRow("incoming add", in, pristineIn, {ALIAS_OP, "add", in, out, name, owner},
               {LEAST_WORK, "add", in, out, name, owner}, name + "," + owner);
    rewriteRow("incoming removal", in, pristineIn, {ALIAS_OP, "remove", in, out, owner, firstOwnedAlias},
               {LEAST_WORK, "remove", in, owner, firstOwnedAlias}, firstOwnedAlias + "," + owner);
    rewriteRow("outgoing replace", out, pristineOut, {ALIAS_OP, "replace", out, in, owner, "pat.out", "pat.new"},
               {LEAST_WORK, "replace", out, in, owner, "pat.out", "pat.new"}, owner + ",pat.out");

    // Whatever work file the door uses, none may stay behind.
    for (const std::string& left : board->leftovers()) complain("left behind: " + left);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long maxLines = argc > 1 ? std::atol(argv[1]) : 1000000;
  machine();
  std::printf("wall ms, min and median; ratio = door median / least-work median; /grep = door median / grep\n"
              "median; door KiB = the door's peak resident memory; ns/line = door median per line\n");
  const char* tmp = ::getenv("TMPDIR");
  std::vector<Place> places = {{"disk (the temporary directory)", tmp && *tmp ? tmp : "/tmp"}};
  const std::string shm = support::tmpfsDir();
  if (!shm.empty() && bench::fileSystemOf(places[0].dir).rfind("tmpfs", 0) != 0) places.push_back({"tmpfs", shm});
  for (const Place& place : places) benchPlace(place, maxLines);
  return 0;
}
