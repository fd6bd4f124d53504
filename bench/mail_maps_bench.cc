// The mail tables' cost, in two tables. Not run by ctest: scripts/bench
// runs it.
//
// A caller's change with the tables kept against the same change without
// them: for each of an incoming addition, an incoming removal and an
// outgoing replacement, (a) the change alone, as a door without tables
// makes it, and (b) the same change followed by the update the door runs
// before it tells the caller "done" (updateMailMaps), both in a fresh
// process of bench_mail_change, their runs interleaved; the ratio b / a is
// what keeping the tables costs the caller's wait. The full rebuild
// (velmoset --postfix) stands beside them. After every (b) run the compiled
// table is asked with `postmap -q` whether it answers as the change says.
// Alias files of 10 000 lines up to MAX-LINES, hash tables and LMDB ones
// (when the postfix-lmdb package is installed), on the disk the temporary
// directory lies on and on tmpfs.
//
// The rebuild against the mail system's compiler alone on the same tables:
// the rebuild reads both alias files, writes both tables and runs the
// compiler on each, so the ratio shows what the reading and writing add to
// the compiling that any way of keeping the tables would pay.
//
//   bench_mail_maps [MAX-LINES] [RUNS]    (defaults: 1000000 lines; RUNS,
//                                          default 5, of the second table)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/alias/measure.h"

namespace {

constexpr const char* kPostmap = "/usr/sbin/postmap";
constexpr const char* kDomain = "bbs.example";

double seconds(double ms) { return ms / 1000.0; }

void complain(const std::string& what) {
  std::printf("  !! %s\n", what.c_str());
  std::fflush(stdout);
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
  bench::writeFileSynced(dir + "/ALIAS.IN", in);
  bench::writeFileSynced(dir + "/ALIAS.OUT", out);
}

std::string numbered(const char* prefix, long i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%07ld", prefix, i);
  return buf;
}

// The board's directory as a door keeps it: the alias files, the tables'
// directory, and a configuration for the compiler (an old one, so that it
// does not wait for a freshly written file to settle).
bool prepareBoardDir(const std::string& dir) {
  ::mkdir((dir + "/maps").c_str(), 0755);
  ::mkdir((dir + "/etc").c_str(), 0755);
  bench::writeFile(dir + "/etc/main.cf", "compatibility_level = 3.6\n");
  return bench::run(bench::command({"touch", "-d", "@1000000000", dir + "/etc/main.cf"})).status == 0;
}

// Writes back whatever a run left dirty, so that no run pays for the one
// before it.
void settle(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

// The compiled table's answer for `key`: its value, or empty when the key
// is not there.
std::string lookUp(const std::string& dir, const std::string& type, const std::string& table,
                   const std::string& key) {
  bench::Measured q = bench::run(
      bench::command({kPostmap, "-c", dir + "/etc", "-q", key, type + ":" + dir + "/maps/" + table}));
  std::string value = q.output;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return q.status == 0 ? value : std::string();
}

// One caller's change measured: its arguments after the KEEP word, the
// change that puts things back as they were (untimed, with the same KEEP),
// and the check that the tables answer as the change says.
struct Change {
  const char* what;
  std::vector<std::string> args, undo;
  std::function<bool()> resolves;
};

struct ChangeRow {
  bench::Summary alone, kept;
  bool resolved = true;
  int failures = 0;
};

// Runs a and b interleaved, `runs` times each, the one to go first
// alternating from run to run. Every run starts from the same files: the
// one before it was undone and written back.
ChangeRow measureChange(const std::string& program, const std::string& dir, const std::string& type,
                        const Change& change, int runs) {
  auto launch = [&](const char* keep, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program, args[0], dir, type, keep};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return bench::command(argv);
  };
  ChangeRow row;
  bench::Runs alone, kept;
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < 2; ++k) {
      const bool withTables = (k + i) % 2 == 1;
      const char* keep = withTables ? "tables" : "alone";
      settle(dir);
      bench::Measured m = bench::run(launch(keep, change.args));
      if (m.status != 0) {
        complain(std::string(change.what) + " (" + keep + ") exited " + std::to_string(m.status));
        ++row.failures;
      }
      (withTables ? kept : alone).add(m);
      if (withTables && !change.resolves()) row.resolved = false;
      bench::Measured u = bench::run(launch(keep, change.undo));
      if (u.status != 0) {
        complain(std::string(change.what) + ": undoing it (" + keep + ") exited " + std::to_string(u.status));
        ++row.failures;
      }
    }
  }
  row.alone = alone.summary();
  row.kept = kept.summary();
  return row;
}

void changeHeader() {
  std::printf("%-17s %9s %10s %10s %10s %8s %11s  %s\n", "change", "lines", "alone ms", "tables ms", "update ms",
              "ratio", "rebuild ms", "");
}

void printChange(const char* what, long lines, const ChangeRow& r, double rebuildMs) {
  std::printf("%-17s %9ld %10.2f %10.2f %10.2f %7.2fx %11.1f  resolves: %s%s\n", what, lines, r.alone.medianMs,
              r.kept.medianMs, r.kept.medianMs - r.alone.medianMs, r.kept.medianMs / r.alone.medianMs, rebuildMs,
              r.resolved ? "yes" : "no", r.failures ? "  (runs failed)" : "");
  std::fflush(stdout);
}

int changeRuns(long lines) { return lines >= 1000000 ? 7 : lines >= 100000 ? 11 : 21; }
int rebuildRuns(long lines) { return lines >= 1000000 ? 3 : lines >= 100000 ? 7 : 11; }

// Every size of one table type in one place.
void benchChanges(const std::string& parent, const std::string& type, long maxLines) {
  const std::unique_ptr<support::Board> board = bench::makeBoard(5, parent);
  const std::string dir = board->root();
  if (!prepareBoardDir(dir)) complain("could not backdate main.cf");
  changeHeader();
  for (long lines = 10000; lines <= maxLines; lines *= 10) {
    writeAliasFiles(dir, lines);
    bench::shrink();
    const bench::Launch rebuild = bench::command({MAIL_CHANGE, "rebuild", dir, type});
    // The tables are made before anything is measured.
    if (bench::Measured first = bench::run(rebuild); first.status != 0) {
      complain("the rebuild failed (status " + std::to_string(first.status) + ")");
      return;
    }
    settle(dir);
    const bench::Measured rebuilt = bench::median(rebuild, rebuildRuns(lines));

    // A caller in the middle of the files.
    const long mid = lines / 2;
    const std::string caller = numbered("user.", mid), ownIn = numbered("alias", mid),
                      ownOut = numbered("out", mid);
    auto address = [](const std::string& name) { return name + "@" + kDomain; };
    const std::string newIn = "newname", newOut = "newout";
    const std::vector<Change> changes = {
        // The same new alias each run, taken out again after it.
        {"incoming add",
         {"add", caller, newIn},
         {"remove", caller, newIn},
         [&] { return lookUp(dir, type, "virtual", address(newIn)) == address(caller); }},
        // The caller's own alias each run, put back after it (at the end of
        // ALIAS.IN: the removal reads the whole file wherever the line is).
        {"incoming removal",
         {"remove", caller, ownIn},
         {"add", caller, ownIn},
         [&] { return lookUp(dir, type, "virtual", address(ownIn)).empty(); }},
        // The outgoing alias to a new name and back.
        {"outgoing replace",
         {"replace", caller, newOut},
         {"replace", caller, ownOut},
         [&] {
           return lookUp(dir, type, "sender_canonical", address(caller)) == address(newOut) &&
                  lookUp(dir, type, "virtual", address(newOut)) == address(caller) &&
                  lookUp(dir, type, "virtual", address(ownOut)).empty();
         }},
    };
    for (const Change& change : changes)
      printChange(change.what, lines, measureChange(MAIL_CHANGE, dir, type, change, changeRuns(lines)),
                  rebuilt.wallMs);
    // The tables must still be what a rebuild makes of the files.
    if (lookUp(dir, type, "virtual", address(ownIn)) != address(caller) ||
        lookUp(dir, type, "sender_canonical", address(caller)) != address(ownOut))
      complain("after the undone changes the tables do not route the caller as before");
    for (const std::string& left : board->leftovers()) complain("left behind: " + left);
  }
}

// The rebuild against postmap alone on copies of the very tables it wrote.
void benchRebuild(long lines, int runs) {
  const std::unique_ptr<support::Board> board = bench::makeBoard(5);
  const std::string dir = board->root();
  if (!prepareBoardDir(dir)) std::printf("  (could not backdate main.cf)\n");
  ::mkdir((dir + "/base").c_str(), 0755);
  writeAliasFiles(dir, lines);
  bench::Measured rebuild = bench::median(bench::command({MAIL_CHANGE, "rebuild", dir, "hash"}), runs);
  if (rebuild.status != 0) {
    std::printf("the rebuild failed (status %d): %s\n", rebuild.status, rebuild.output.c_str());
    return;
  }
  for (const char* name : {"virtual", "sender_canonical"}) {
    bench::Measured copy = bench::run(bench::command({"cp", dir + "/maps/" + name, dir + "/base/" + name}));
    if (copy.status != 0) return;
  }
  auto postmapAlone = [&](const char* name) {
    return bench::median(bench::command({kPostmap, "-c", dir + "/etc", "hash:" + dir + "/base/" + name}), runs);
  };
  bench::Measured virtualAlone = postmapAlone("virtual");
  bench::Measured canonicalAlone = postmapAlone("sender_canonical");
  const double baseWall = virtualAlone.wallMs + canonicalAlone.wallMs;
  const double baseCpu = virtualAlone.cpuMs + canonicalAlone.cpuMs;
  const long baseRss = virtualAlone.maxRssKiB > canonicalAlone.maxRssKiB ? virtualAlone.maxRssKiB
                                                                         : canonicalAlone.maxRssKiB;

  std::printf("%-28s %9s %10s %10s %8s %10s %10s\n", "operation", "lines", "rebuild s", "postmap s", "ratio",
              "rss KiB", "base KiB");
  std::printf("%-28s %9ld %10.2f %10.2f %7.2fx %10ld %10ld\n", "both tables, wall", lines, seconds(rebuild.wallMs),
              seconds(baseWall), rebuild.wallMs / baseWall, rebuild.maxRssKiB, baseRss);
  std::printf("%-28s %9ld %10.2f %10.2f %7.2fx\n", "both tables, cpu", lines, seconds(rebuild.cpuMs),
              seconds(baseCpu), rebuild.cpuMs / baseCpu);
  std::printf("(median of %d runs each, board on %s; the rebuild's figures include its own two\n"
              " postmap runs, as a waited-for child's usage counts to its parent; rss is the\n"
              " largest single process)\n",
              runs, bench::fileSystemOf(dir).c_str());
}

// LMDB tables are compiled by a plug-in of the postfix-lmdb package.
bool lmdbInstalled() {
  const std::unique_ptr<support::Board> board = bench::makeBoard(5);
  const std::string dir = board->root();
  if (!prepareBoardDir(dir)) return false;
  bench::writeFile(dir + "/maps/probe", "a@" + std::string(kDomain) + " b@" + kDomain + "\n");
  return bench::run(bench::command({kPostmap, "-c", dir + "/etc", "lmdb:" + dir + "/maps/probe"})).status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long maxLines = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (::access(kPostmap, X_OK) != 0) {
    std::printf("SKIPPED: %s is not installed (the postfix package)\n", kPostmap);
    return 0;
  }
  std::vector<std::string> types = {"hash"};
  if (lmdbInstalled())
    types.push_back("lmdb");
  else
    std::printf("(no LMDB tables: the postfix-lmdb package is not installed)\n");

  std::printf("-- a caller's change with the tables kept against the same change without them\n"
              "alone ms = the change alone (median), tables ms = the change and updateMailMaps (median,\n"
              "the two interleaved: %d / %d / %d runs each at 10 000 / 100 000 / 1 000 000 lines),\n"
              "update ms = their difference, ratio = tables / alone, rebuild ms = rebuildMailMaps\n"
              "(median of %d / %d / %d runs); resolves = after every run with the tables, postmap -q\n"
              "answers as the change says (the new alias routes to the caller; the removed one to\n"
              "nothing; the caller's mail goes out as the new outgoing alias, which routes back to\n"
              "the caller, and the old one to nothing)\n",
              changeRuns(10000), changeRuns(100000), changeRuns(1000000), rebuildRuns(10000),
              rebuildRuns(100000), rebuildRuns(1000000));
  const char* tmp = ::getenv("TMPDIR");
  std::vector<std::pair<std::string, std::string>> places = {
      {"disk (the temporary directory)", tmp && *tmp ? tmp : "/tmp"}};
  const std::string shm = support::tmpfsDir();
  if (!shm.empty() && bench::fileSystemOf(places[0].second).rfind("tmpfs", 0) != 0)
    places.push_back({"tmpfs", shm});
  for (const auto& [label, parent] : places)
    for (const std::string& type : types) {
      std::printf("\n== %s tables, %s: %s, file system %s\n", type.c_str(), label.c_str(), parent.c_str(),
                  bench::fileSystemOf(parent).c_str());
      benchChanges(parent, type, maxLines);
    }

  std::printf("\n-- the rebuild against postmap alone on the same tables; wall time, median\n");
  benchRebuild(maxLines, runs);
  return 0;
}
