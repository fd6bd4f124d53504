// The cost of rebuilding the mail tables from the alias files, against the
// mail system's compiler alone on the same tables: the rebuild reads both
// alias files, writes both tables and runs the compiler on each, so the ratio
// shows what the reading and writing add to the compiling that any way of
// keeping the tables would pay. Not run by ctest: scripts/bench runs it.
//
//   bench_mail_maps [LINES] [RUNS]    (defaults: 1000000 lines, 5 runs)

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/alias/measure.h"
#include "door/mail/mail_maps.h"

using namespace velmo;

namespace {

constexpr const char* kPostmap = "/usr/sbin/postmap";

// One rebuild in this process, started by the measuring parent as a child so
// both sides are timed the same way: from fork to exit.
int rebuildOnce(const std::string& dir) {
  MailMapSettings settings;
  setMailMapAliasPaths(settings, dir + "/");
  settings.domain = "bbs.example";
  settings.mapsDir = dir + "/maps/";
  settings.postmapCommand = std::string(kPostmap) + " -c " + dir + "/etc";
  MailMapReport report;
  std::string err;
  if (!rebuildMailMaps(settings, &report, &err)) {
    std::fprintf(stderr, "rebuild failed: %s\n", err.c_str());
    return 1;
  }
  return report.findings.empty() ? 0 : 2;
}

// Alias files in the shapes the door writes them: every caller with one
// incoming and one outgoing alias, CR LF line ends.
void writeAliasFiles(const std::string& dir, long lines) {
  std::string in, out;
  in.reserve(static_cast<std::size_t>(lines) * 32);
  out.reserve(static_cast<std::size_t>(lines) * 32);
  char buf[96];
  for (long i = 0; i < lines; ++i) {
    std::snprintf(buf, sizeof buf, "alias%07ld,user.%07ld\r\n", i, i);
    in += buf;
    std::snprintf(buf, sizeof buf, "user.%07ld,out%07ld\r\n", i, i);
    out += buf;
  }
  bench::writeFile(dir + "/ALIAS.IN", in);
  bench::writeFile(dir + "/ALIAS.OUT", out);
}

double seconds(double ms) { return ms / 1000.0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--rebuild") return rebuildOnce(argv[2]);
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (::access(kPostmap, X_OK) != 0) {
    std::printf("SKIPPED: %s is not installed (the postfix package)\n", kPostmap);
    return 0;
  }
  // The board's scratch directory, removed at the end with the board.
  std::unique_ptr<support::Board> board = bench::makeBoard(5);
  const std::string dir = board->root();
  ::mkdir((dir + "/maps").c_str(), 0755);
  ::mkdir((dir + "/etc").c_str(), 0755);
  ::mkdir((dir + "/base").c_str(), 0755);
  // The compiler needs a configuration; an old one, so it does not wait for
  // a freshly written file to settle.
  bench::writeFile(dir + "/etc/main.cf", "compatibility_level = 3.6\n");
  bench::Measured settle =
      bench::run(bench::command({"touch", "-d", "@1000000000", dir + "/etc/main.cf"}));
  if (settle.status != 0) std::printf("  (could not backdate main.cf)\n");
  writeAliasFiles(dir, lines);

  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  bench::Measured rebuild = bench::median(bench::command({self, "--rebuild", dir}), runs);
  if (rebuild.status != 0) {
    std::printf("the rebuild failed (status %d): %s\n", rebuild.status, rebuild.output.c_str());
    return 1;
  }
  // The baseline compiles copies of the very tables the rebuild wrote.
  for (const char* name : {"virtual", "sender_canonical"}) {
    bench::Measured copy =
        bench::run(bench::command({"cp", dir + "/maps/" + name, dir + "/base/" + name}));
    if (copy.status != 0) return 1;
  }
  auto postmapAlone = [&](const char* name) {
    return bench::median(bench::command({kPostmap, "-c", dir + "/etc",
                                         "hash:" + dir + "/base/" + name}),
                         runs);
  };
  bench::Measured virtualAlone = postmapAlone("virtual");
  bench::Measured canonicalAlone = postmapAlone("sender_canonical");
  const double baseWall = virtualAlone.wallMs + canonicalAlone.wallMs;
  const double baseCpu = virtualAlone.cpuMs + canonicalAlone.cpuMs;
  const long baseRss = virtualAlone.maxRssKiB > canonicalAlone.maxRssKiB ? virtualAlone.maxRssKiB
                                                                         : canonicalAlone.maxRssKiB;

  std::printf("%-28s %9s %10s %10s %8s %10s %10s\n", "operation", "lines", "rebuild s", "postmap s",
              "ratio", "rss KiB", "base KiB");
  std::printf("%-28s %9ld %10.2f %10.2f %7.2fx %10ld %10ld\n", "both tables, wall", lines,
              seconds(rebuild.wallMs), seconds(baseWall), rebuild.wallMs / baseWall,
              rebuild.maxRssKiB, baseRss);
  std::printf("%-28s %9ld %10.2f %10.2f %7.2fx\n", "both tables, cpu", lines,
              seconds(rebuild.cpuMs), seconds(baseCpu), rebuild.cpuMs / baseCpu);
  std::printf("(median of %d runs each; the rebuild's figures include its own two postmap\n"
              " runs, as a waited-for child's usage counts to its parent; rss is the largest\n"
              " single process)\n",
              runs);
  return 0;
}
