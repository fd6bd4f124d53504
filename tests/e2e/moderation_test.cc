// The sysop's command line: velmoset's options without a terminal, and the
// moderation commands on a small board, the files byte for byte afterwards.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/alias/alias_ops.h"
#include "tests/harness/process.h"
#include "tests/support/text.h"
#include "tests/support/run.h"

namespace {

using harness::TempDir;
using support::Ran;
using support::aliasLines;

// A board: the door's directory with velmo.cfg, and the alias directory.
struct Board {
  TempDir tmp;
  std::string door = tmp.file("door"), uucp = tmp.file("uucp");

  Board(const std::string& in, const std::string& out) {
    ::mkdir(door.c_str(), 0777);
    ::mkdir(uucp.c_str(), 0777);
    harness::writeFile(door + "/velmo.cfg", "Domain yourbbs.com\r\nUUPath " + uucp + "/\r\n");
    harness::writeFile(uucp + "/ALIAS.IN", in);
    harness::writeFile(uucp + "/ALIAS.OUT", out);
  }
  std::string in() const { return harness::readFile(uucp + "/ALIAS.IN"); }
  std::string out() const { return harness::readFile(uucp + "/ALIAS.OUT"); }
  std::string trash() const { return harness::readFile(door + "/TRASH.CAN"); }
  Ran velmoset(std::vector<std::string> args) const { return run(args, door); }

  static Ran run(std::vector<std::string> args, const std::string& cwd = "",
                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
    args.insert(args.begin(), VELMOSET_PROGRAM);
    return support::run(args, cwd, env, 10000);
  }
};

TEST(VelmosetCommandLine, HelpVersionAndUnknownOptionsNeedNoTerminal) {
  Ran help = Board::run({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.rfind("usage: velmoset [CONFIG]", 0)) << help.out;
  EXPECT_NE(std::string::npos, help.out.find("--retire NAME CONFIG"));
  Ran version = Board::run({"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("velmoset (VELMORA) 2.00\n", version.out);
  struct Case {
    std::vector<std::string> args;
    const char* why;
  } refused[] = {
      {{"--bogus"}, "velmoset: unknown option --bogus\n"},
      {{"-x", "velmo.cfg"}, "velmoset: unknown option -x\n"},
      {{"--check"}, "velmoset: wrong number of arguments\n"},
      {{"--check", "a.cfg", "b.cfg"}, "velmoset: wrong number of arguments\n"},
      {{"--remove", "name"}, "velmoset: wrong number of arguments\n"},
      {{"--list", "velmo.cfg", "--xml"}, "velmoset: unknown option --xml\n"},
      {{"--help", "extra"}, "velmoset: wrong number of arguments\n"},
      {{"velmo.cfg", "--version"}, "velmoset: wrong number of arguments\n"},
      {{"--list"}, "velmoset: wrong number of arguments\n"},
      {{"velmo.cfg", "--remove"}, "velmoset: wrong number of arguments\n"},
      {{"--check", "--list", "velmo.cfg"}, "velmoset: one command at a time: --check and --list\n"},
      {{"--help", "--version"}, "velmoset: one command at a time: --help and --version\n"},
      {{"--remove", "a", "velmo.cfg", "--json"}, "velmoset: --json goes with --check or --list\n"},
      {{"--json", "velmo.cfg"}, "velmoset: --json goes with --check or --list\n"},
      {{"--check", "--", "a.cfg", "--json"}, "velmoset: wrong number of arguments\n"},
  };
  for (const Case& c : refused) {
    Ran r = Board::run(c.args);
    EXPECT_EQ(2, r.status) << c.args[0];
    EXPECT_EQ(0u, r.err.rfind(c.why, 0)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("usage: velmoset")) << c.args[0];
    EXPECT_EQ("", r.out) << c.args[0];
  }
}

// Options stand anywhere; the one word that is no option is the
// configuration, and "--" ends the options.
TEST(VelmosetCommandLine, OptionsInAnyOrder) {
  Board b("pat.e,pat.elmore\r\n", "");
  const std::vector<std::vector<std::vector<std::string>>> sameRuns{
      {{"--list", "velmo.cfg", "--json"}, {"--list", "--json", "velmo.cfg"}, {"velmo.cfg", "--json", "--list"},
       {"--json", "--list", "--", "velmo.cfg"}},
      {{"--check", "velmo.cfg"}, {"velmo.cfg", "--check"}},
      {{"--check", "velmo.cfg", "--json"}, {"--json", "velmo.cfg", "--check"}},
  };
  for (const auto& runs : sameRuns) {
    const Ran first = b.velmoset(runs[0]);
    EXPECT_NE(2, first.status) << first.err;
    EXPECT_FALSE(first.out.empty());
    for (const auto& args : runs) {
      const Ran r = b.velmoset(args);
      EXPECT_EQ(first.status, r.status) << ::testing::PrintToString(args) << r.err;
      EXPECT_EQ(first.out, r.out) << ::testing::PrintToString(args);
    }
  }
  // A configuration whose name looks like an option, after "--"; the word
  // after --remove is its NAME, whatever it looks like.
  harness::writeFile(b.door + "/-odd.cfg", harness::readFile(b.door + "/velmo.cfg"));
  EXPECT_EQ(0, b.velmoset({"--list", "--", "-odd.cfg"}).status);
  const Ran removed = b.velmoset({"-odd.cfg", "--remove", "pat.e", "--"});
  EXPECT_EQ(2, removed.status) << removed.err;
  EXPECT_EQ("pat.e,pat.elmore\r\n", b.in());
  EXPECT_EQ(0, b.velmoset({"--remove", "pat.e", "--", "-odd.cfg"}).status);
  EXPECT_EQ("", b.in());
}

// Without a terminal the setup's screen would be nothing but escapes on a
// pipe: it says why on standard error and writes nothing else.
TEST(VelmosetCommandLine, TheSetupWithoutATerminalSaysSo) {
  Board b("", "");
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"velmo.cfg"}, {"--", "velmo.cfg"}}) {
    Ran r = Board::run(args, b.door, {{"TERM", "xterm"}});
    EXPECT_EQ(1, r.status) << ::testing::PrintToString(args);
    EXPECT_EQ("", r.out) << ::testing::PrintToString(args);
    EXPECT_EQ(0u, r.err.rfind("velmoset: the setup questions need a terminal", 0)) << r.err;
  }
  EXPECT_EQ("Domain yourbbs.com\r\nUUPath " + b.uucp + "/\r\n", harness::readFile(b.door + "/velmo.cfg"));
}

TEST(Moderation, ListShowsEveryAliasWithFileLineAndOwner) {
  Board b("pat.e,pat.elmore\r\n\r\nsam , sam.sysop\r\nlone\nbad\x1b]0;x\x07,pat.elmore\r\n,j\x82r\x94me\r\n",
          "pat.elmore,pat.e\r\nnocomma\r\n");
  Ran r = b.velmoset({"--list", "velmo.cfg"});
  EXPECT_EQ(0, r.status);
  const std::string in = b.uucp + "/ALIAS.IN", out = b.uucp + "/ALIAS.OUT";
  EXPECT_EQ(in + " line 1: pat.e (pat.elmore)\n" +
            in + " line 3: sam (sam.sysop)\n" +
            in + " line 4: lone (no owner)\n" +
            in + " line 5: bad\\x1b]0;x\\x07 (pat.elmore)\n" +
            in + " line 6: (no alias) (j\\x82r\\x94me)\n" +
            out + " line 1: pat.e (pat.elmore)\n" +
            out + " line 2: (no alias) (nocomma)\n",
            r.out);
  Ran j = b.velmoset({"--list", "velmo.cfg", "--json"});
  EXPECT_EQ(0, j.status);
  // The owner's PC letters come out as UTF-8: j\x82r\x94me is "jéröme".
  EXPECT_EQ("[\n  {\"file\": \"" + in + "\", \"kind\": \"in\", \"line\": 1, \"alias\": \"pat.e\", \"owner\": \"pat.elmore\", \"problem\": null},\n"
            "  {\"file\": \"" + in + "\", \"kind\": \"in\", \"line\": 3, \"alias\": \"sam\", \"owner\": \"sam.sysop\", \"problem\": null},\n"
            "  {\"file\": \"" + in + "\", \"kind\": \"in\", \"line\": 4, \"alias\": \"lone\", \"owner\": \"\", \"problem\": \"no owner\"},\n"
            "  {\"file\": \"" + in + "\", \"kind\": \"in\", \"line\": 5, \"alias\": \"bad\\u001b]0;x\\u0007\", \"owner\": \"pat.elmore\", \"problem\": null},\n"
            "  {\"file\": \"" + in + "\", \"kind\": \"in\", \"line\": 6, \"alias\": \"\", \"owner\": \"j\xc3\xa9r\xc3\xb6me\", \"problem\": \"no alias\"},\n"
            "  {\"file\": \"" + out + "\", \"kind\": \"out\", \"line\": 1, \"alias\": \"pat.e\", \"owner\": \"pat.elmore\", \"problem\": null},\n"
            "  {\"file\": \"" + out + "\", \"kind\": \"out\", \"line\": 2, \"alias\": \"\", \"owner\": \"nocomma\", \"problem\": \"no alias\"}\n]\n",
            j.out);
  // An empty board is no failure: the list is empty.
  Board empty("", "");
  Ran e = empty.velmoset({"--list", "velmo.cfg", "--json"});
  EXPECT_EQ(0, e.status);
  EXPECT_EQ("[]\n", e.out);
  Ran plain = empty.velmoset({"--list", "velmo.cfg"});
  EXPECT_EQ(0, plain.status);
  EXPECT_EQ("", plain.out);
}

// A path as the sysop typed it is UTF-8 and stays so in the JSON reports;
// the alias files' own bytes are PC letters, and become UTF-8.
TEST(Moderation, JsonKeepsTypedPathsAndTurnsPcLettersIntoUtf8) {
  Board b("", "");
  const std::string dir = b.tmp.file("n\xc3\xb6" "de");
  ::mkdir(dir.c_str(), 0777);
  harness::writeFile(dir + "/ALIAS.IN", "pat,j\x82r\x94me\r\n");
  harness::writeFile(dir + "/ALIAS.OUT", "");
  const std::string config = dir + "/velmo.cfg";
  harness::writeFile(config, "Domain yourbbs.com\r\nUUPath " + dir + "/\r\n");
  const Ran list = Board::run({"--list", "--json", config});
  EXPECT_EQ(0, list.status) << list.err;
  EXPECT_EQ("[\n  {\"file\": \"" + dir + "/ALIAS.IN\", \"kind\": \"in\", \"line\": 1, \"alias\": \"pat\", "
            "\"owner\": \"j\xc3\xa9r\xc3\xb6me\", \"problem\": null}\n]\n",
            list.out);
  const Ran check = Board::run({"--check", "--json", config});
  EXPECT_EQ(0u, check.out.rfind("{\n  \"config\": \"" + config + "\",\n", 0)) << check.out;
}

TEST(Moderation, RemoveTakesTheNameWhereverItStandsAndNothingElse) {
  const std::string in = "pat.e,pat.elmore\r\nRude,pat.elmore\nsam,sam.sysop\r\nrude\r\n\x1a";
  const std::string out = "pat.elmore,rude\r\nsam.sysop,sammy\n";
  Board b(in, out);
  Ran r = b.velmoset({"--remove", "RUDE", "velmo.cfg"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("removed RUDE from " + b.uucp + "/ALIAS.IN (2 lines) and " + b.uucp + "/ALIAS.OUT (1 line)\n", r.out);
  EXPECT_EQ("pat.e,pat.elmore\r\nsam,sam.sysop\r\n\x1a", b.in());
  EXPECT_EQ("sam.sysop,sammy\r\n", b.out());
  EXPECT_EQ("<missing>", b.trash());

  // A name nobody holds leaves the files alone, byte for byte; so does a
  // caller's own default name, which is no alias.
  Board c(in, out);
  for (const char* name : {"nobody", "pat.elmore"}) {
    Ran n = c.velmoset({"--remove", name, "velmo.cfg"});
    EXPECT_EQ(3, n.status) << name;
    EXPECT_EQ(std::string(name) + ": held by nobody; nothing changed\n", n.out);
    EXPECT_EQ(in, c.in());
    EXPECT_EQ(out, c.out());
  }
  for (const char* bad : {"", "a,b", " rude", "x\r\ny"}) {
    Ran n = c.velmoset({"--remove", bad, "velmo.cfg"});
    EXPECT_EQ(2, n.status) << bad;
    EXPECT_EQ(in, c.in());
  }
}

TEST(Moderation, RetireRemovesAndAddsToTrashCanOnce) {
  Board b("rude,pat.elmore\r\nsam,sam.sysop\r\n", "pat.elmore,sammy\r\n");
  harness::writeFile(b.door + "/TRASH.CAN", "root\r\npostmaster");
  Ran r = b.velmoset({"--retire", "rude", "velmo.cfg"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("retired rude: added to TRASH.CAN, removed from " + b.uucp + "/ALIAS.IN (1 line)\n", r.out);
  EXPECT_EQ("sam,sam.sysop\r\n", b.in());
  EXPECT_EQ("pat.elmore,sammy\r\n", b.out());
  EXPECT_EQ("root\r\npostmaster\r\nrude\r\n", b.trash());

  Ran again = b.velmoset({"--retire", "RUDE", "velmo.cfg"});
  EXPECT_EQ(3, again.status);
  EXPECT_EQ("RUDE: already retired and held by nobody; nothing changed\n", again.out);
  EXPECT_EQ("root\r\npostmaster\r\nrude\r\n", b.trash());

  // A name nobody holds yet is retired all the same, in a new TRASH.CAN.
  Board c("sam,sam.sysop\r\n", "");
  Ran fresh = c.velmoset({"--retire", "webmaster", "velmo.cfg"});
  EXPECT_EQ(0, fresh.status);
  EXPECT_EQ("retired webmaster: added to TRASH.CAN\n", fresh.out);
  EXPECT_EQ("webmaster\r\n", c.trash());
  EXPECT_EQ("sam,sam.sysop\r\n", c.in());
}

// The sysop retires a name as a caller would type it: an address is cut at
// its "@", blanks become periods, letters are lowered. What a caller then
// types is refused. A name no caller could ever hold is refused instead of
// being "retired" in a form nobody can type.
TEST(Moderation, RetireTakesTheNameAsACallerWouldTypeItAndTheCallerIsRefused) {
  Board b("patty,pat.elmore\r\nkeep,sam.sysop\r\n", "");
  Ran first = b.velmoset({"--retire", "Bad Name", "velmo.cfg"});
  EXPECT_EQ(0, first.status) << first.err;
  EXPECT_EQ("retired bad.name (for \"Bad Name\"): added to TRASH.CAN\n", first.out);
  Ran second = b.velmoset({"--retire", "patty@bbs.example", "velmo.cfg"});
  EXPECT_EQ(0, second.status) << second.err;
  EXPECT_EQ("retired patty (for \"patty@bbs.example\"): added to TRASH.CAN, removed from " + b.uucp +
                "/ALIAS.IN (1 line)\n",
            second.out);
  EXPECT_EQ("bad.name\r\npatty\r\n", b.trash());
  EXPECT_EQ("keep,sam.sysop\r\n", b.in());

  for (const char* never : {"a!b", "-f", "..."}) {
    Ran r = b.velmoset({"--retire", never, "velmo.cfg"});
    EXPECT_EQ(2, r.status) << never;
    EXPECT_NE(std::string::npos, r.err.find("no caller can ever hold it")) << r.err;
  }
  EXPECT_EQ("bad.name\r\npatty\r\n", b.trash());

  // A caller who types either name is refused as retired.
  velmo::AliasStore store{b.uucp + "/ALIAS.IN", b.uucp + "/ALIAS.OUT", b.door + "/TRASH.CAN", "", {}, {}, {}};
  for (const char* typed : {"bad.name", "patty"}) {
    const velmo::ChangeResult r = velmo::addIncoming(store, {"jo.ann", 5}, typed);
    EXPECT_EQ(velmo::Outcome::Refused, r.outcome) << typed;
    EXPECT_EQ(velmo::Refusal::Retired, r.refusal) << typed;
    const velmo::ChangeResult out = velmo::replaceOutgoing(store, {"jo.ann", 5}, typed);
    EXPECT_EQ(velmo::Refusal::Retired, out.refusal) << typed;
  }
  EXPECT_EQ("keep,sam.sysop\r\n", b.in());
  EXPECT_EQ("", b.out());
}

// The sysop's changes go into the board's log beside the doors' lines, with
// the sysop's login as the caller; the log and TRASH.CAN are the door's,
// taken from the configuration's directory wherever velmoset runs.
TEST(Moderation, RemoveAndRetireLeaveTheirLinesInTheBoardsLog) {
  Board b("rude,pat.elmore\r\nsam,sam.sysop\r\n", "pat.elmore,rude\r\n");
  harness::writeFile(b.door + "/velmo.cfg",
                     "Domain yourbbs.com\r\nUUPath " + b.uucp + "/\r\nLogFileName velmo.log\r\n");
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_TRUE(pw);
  const std::string me = pw->pw_name, in = b.uucp + "/ALIAS.IN", out = b.uucp + "/ALIAS.OUT";
  const std::string config = b.door + "/velmo.cfg";
  EXPECT_EQ(0, Board::run({"--remove", "Rude", config}, "/").status);
  EXPECT_EQ(3, Board::run({"--remove", "nobody", config}, "/").status);
  EXPECT_EQ(0, Board::run({config, "--retire", "sam"}, "/").status);
  EXPECT_EQ(3, Board::run({"--retire", "sam", config}, "/").status);
  const std::string who = "node=sysop caller=" + me;
  EXPECT_EQ((std::vector<std::string>{
                "alias remove: " + who + " file=" + in + " alias=Rude outcome=done",
                "alias remove: " + who + " file=" + out + " alias=Rude outcome=done",
                "alias remove: " + who + " file=" + in + " alias=nobody outcome=unchanged",
                "alias remove: " + who + " file=" + out + " alias=nobody outcome=unchanged",
                "alias retire: " + who + " file=" + b.door + "/TRASH.CAN alias=sam outcome=done",
                "alias remove: " + who + " file=" + in + " alias=sam outcome=done",
                "alias remove: " + who + " file=" + out + " alias=sam outcome=unchanged",
                "alias retire: " + who + " file=" + b.door + "/TRASH.CAN alias=sam outcome=unchanged",
                "alias remove: " + who + " file=" + in + " alias=sam outcome=unchanged",
                "alias remove: " + who + " file=" + out + " alias=sam outcome=unchanged",
            }),
            aliasLines(harness::readFile(b.door + "/velmo.log")));
  EXPECT_EQ("sam\r\n", b.trash());
  EXPECT_EQ("", b.in());

  // A board without LogFileName, or with DisableLogging, gets no log.
  for (const char* lines : {"", "LogFileName velmo.log\r\nDisableLogging\r\n"}) {
    SCOPED_TRACE(lines);
    Board quiet("rude,pat.elmore\r\n", "");
    harness::writeFile(quiet.door + "/velmo.cfg",
                       "Domain yourbbs.com\r\nUUPath " + quiet.uucp + "/\r\n" + lines);
    EXPECT_EQ(0, quiet.velmoset({"--remove", "rude", "velmo.cfg"}).status);
    EXPECT_EQ("", quiet.in());
    EXPECT_EQ("<missing>", harness::readFile(quiet.door + "/velmo.log"));
  }
}

// velmoset run where no file it writes may grow beyond `blocks` blocks of
// 512 bytes (1024 in some shells), the limit's signal ignored so that such a
// write fails instead.
Ran underSizeLimit(const Board& b, int blocks, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/bin/sh", "-c",
                                "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"",
                                VELMOSET_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return support::run(argv, b.door, {}, 10000);
}

// ALIAS.OUT of `lines` lines of `pattern` (its "%" the line's number), then
// `last`: too large a new file for underSizeLimit with 16 or 64 blocks.
std::string largeOut(const std::string& pattern, const std::string& last) {
  std::string out;
  for (int i = 1000; i < 3000; ++i) {
    std::string line = pattern;
    for (std::size_t at; (at = line.find('%')) != std::string::npos;) line.replace(at, 1, std::to_string(i));
    out += line + "\r\n";
  }
  return out + last;
}

std::string sysopLogin() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : "";
}

// A removal that stops halfway tells what it did: "Pat Elmore" goes from
// ALIAS.IN as given, then its stored form pat.elmore cannot be taken out of
// ALIAS.OUT, whose new file is too large to be written. The line that went
// is logged done, the file without a change failed, and the fault says so.
TEST(Moderation, ARemovalThatStopsHalfwayTellsWhatItRemoved) {
  const std::string out = largeOut("user%,alias%", "sam.sysop,pat.elmore\r\n");
  Board b("Pat Elmore,sam.sysop\r\nkeep,sam.sysop\r\n", out);
  harness::writeFile(b.door + "/velmo.cfg",
                     "Domain yourbbs.com\r\nUUPath " + b.uucp + "/\r\nLogFileName velmo.log\r\n");
  const Ran r = underSizeLimit(b, 16, {"--remove", "Pat Elmore", "velmo.cfg"});
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ("keep,sam.sysop\r\n", b.in());
  EXPECT_EQ(out, b.out());
  const std::string in = b.uucp + "/ALIAS.IN";
  EXPECT_EQ("velmoset: " + in + " or " + b.uucp + "/ALIAS.OUT: cannot be rewritten; removed from " + in +
                " (1 line), but the removal of pat.elmore did not finish\n",
            r.err);
  EXPECT_EQ("", r.out);
  const std::string who = "node=sysop caller=" + sysopLogin();
  EXPECT_EQ((std::vector<std::string>{
                "alias remove: " + who + " file=" + in + " alias=\"Pat Elmore\" outcome=done",
                "alias remove: " + who + " file=" + b.uucp + "/ALIAS.OUT alias=\"Pat Elmore\" outcome=failed",
            }),
            aliasLines(harness::readFile(b.door + "/velmo.log")));
}

// What a removal that stopped halfway took out of one file, the mail tables
// follow: rude goes from ALIAS.IN, not from ALIAS.OUT (too large a new file),
// and the tables route rude as the files now do, to pat.elmore, whose
// outgoing alias it is.
TEST(Moderation, ARemovalThatStopsHalfwayKeepsTheMailTablesInStep) {
  if (::access("/usr/sbin/postmap", X_OK) != 0) GTEST_SKIP() << "SKIPPED: Postfix's postmap is not installed";
  // The other lines of ALIAS.OUT are no usable names: the tables stay small.
  const std::string out = largeOut("user % of the board,alias % of the board", "pat.elmore,rude\r\n");
  Board b("rude,sam.sysop\r\nkeep,sam.sysop\r\n", out);
  const std::string maps = b.tmp.file("maps"), etc = b.tmp.file("etc");
  for (const std::string& d : {maps, etc}) ::mkdir(d.c_str(), 0755);
  harness::writeFile(etc + "/main.cf", "compatibility_level = 3.6\n");
  harness::writeFile(b.door + "/velmo.cfg", "Domain yourbbs.com\r\nUUPath " + b.uucp + "/\r\nPostfixMaps " + maps +
                                                "/\r\nPostmapCommand /usr/sbin/postmap -c " + etc + "\r\n");
  const Ran built = b.velmoset({"--postfix", "velmo.cfg"});
  ASSERT_EQ(0, built.status) << built.err;
  ASSERT_EQ("keep@yourbbs.com sam.sysop@yourbbs.com\nrude@yourbbs.com sam.sysop@yourbbs.com\n",
            harness::readFile(maps + "/virtual"));
  const Ran r = underSizeLimit(b, 64, {"--remove", "rude", "velmo.cfg"});
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ("keep,sam.sysop\r\n", b.in());
  EXPECT_EQ(out, b.out());
  EXPECT_EQ(0u, r.err.rfind("velmoset: " + b.uucp + "/ALIAS.IN or " + b.uucp + "/ALIAS.OUT: cannot be rewritten; removed from ", 0))
      << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("the mail tables")) << r.err;
  EXPECT_EQ("keep@yourbbs.com sam.sysop@yourbbs.com\nrude@yourbbs.com pat.elmore@yourbbs.com\n",
            harness::readFile(maps + "/virtual"));
}

TEST(Moderation, ABoardThatCannotBeReadIsAnError) {
  Board b("a,b\r\n", "");
  harness::writeFile(b.door + "/velmo.cfg", "Domain yourbbs.com\r\n");
  for (std::vector<std::string> args : {std::vector<std::string>{"--list", "velmo.cfg"},
                                        {"--remove", "a", "velmo.cfg"},
                                        {"--retire", "a", "velmo.cfg"},
                                        {"--list", "nosuch.cfg"}}) {
    Ran r = b.velmoset(args);
    EXPECT_EQ(1, r.status) << args[0] << " " << args.back();
    EXPECT_EQ(0u, r.err.rfind("velmoset: ", 0)) << r.err;
  }
  EXPECT_EQ("a,b\r\n", b.in());
}

}  // namespace
