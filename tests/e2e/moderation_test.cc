// The sysop's command line: velmoset's options without a terminal, and the
// moderation commands on a small board, the files byte for byte afterwards.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "door/alias/alias_ops.h"
#include "tests/harness/process.h"
#include "tests/support/run.h"

namespace {

using harness::TempDir;
using support::Ran;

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

  static Ran run(std::vector<std::string> args, const std::string& cwd = "") {
    args.insert(args.begin(), VELMOSET_PROGRAM);
    return support::run(args, cwd, {}, 10000);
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
      {{"--list", "velmo.cfg", "--xml"}, "velmoset: unknown option\n"},
      {{"--help", "extra"}, "velmoset: unknown option --help\n"},
  };
  for (const Case& c : refused) {
    Ran r = Board::run(c.args);
    EXPECT_EQ(2, r.status) << c.args[0];
    EXPECT_EQ(0u, r.err.rfind(c.why, 0)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("usage: velmoset")) << c.args[0];
    EXPECT_EQ("", r.out) << c.args[0];
  }
}

TEST(Moderation, ListShowsEveryAliasWithFileLineAndOwner) {
  Board b("pat.e,pat.elmore\r\n\r\nsam , sam.sysop\r\nlone\nbad\x1b]0;x\x07,pat.elmore\r\n",
          "pat.elmore,pat.e\r\nnocomma\r\n");
  Ran r = b.velmoset({"--list", "velmo.cfg"});
  EXPECT_EQ(0, r.status);
  const std::string in = b.uucp + "/ALIAS.IN", out = b.uucp + "/ALIAS.OUT";
  EXPECT_EQ(in + " line 1: pat.e (pat.elmore)\n" +
            in + " line 3: sam (sam.sysop)\n" +
            in + " line 4: lone (no owner)\n" +
            in + " line 5: bad\\x1b]0;x\\x07 (pat.elmore)\n" +
            out + " line 1: pat.e (pat.elmore)\n",
            r.out);
  Ran j = b.velmoset({"--list", "velmo.cfg", "--json"});
  EXPECT_EQ(0, j.status);
  EXPECT_EQ("[\n  {\"file\": \"" + in + "\", \"line\": 1, \"alias\": \"pat.e\", \"owner\": \"pat.elmore\"},\n"
            "  {\"file\": \"" + in + "\", \"line\": 3, \"alias\": \"sam\", \"owner\": \"sam.sysop\"},\n"
            "  {\"file\": \"" + in + "\", \"line\": 4, \"alias\": \"lone\", \"owner\": \"\"},\n"
            "  {\"file\": \"" + in + "\", \"line\": 5, \"alias\": \"bad\\u001b]0;x\\u0007\", \"owner\": \"pat.elmore\"},\n"
            "  {\"file\": \"" + out + "\", \"line\": 1, \"alias\": \"pat.e\", \"owner\": \"pat.elmore\"}\n]\n",
            j.out);
  Board empty("", "");
  Ran e = empty.velmoset({"--list", "velmo.cfg", "--json"});
  EXPECT_EQ(1, e.status);
  EXPECT_EQ("[]\n", e.out);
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
    EXPECT_EQ(1, n.status) << name;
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
  EXPECT_EQ(1, again.status);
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
  velmo::AliasStore store{b.uucp + "/ALIAS.IN", b.uucp + "/ALIAS.OUT", b.door + "/TRASH.CAN", "", {}, {}};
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

TEST(Moderation, ABoardThatCannotBeReadIsAnError) {
  Board b("a,b\r\n", "");
  harness::writeFile(b.door + "/velmo.cfg", "Domain yourbbs.com\r\n");
  for (std::vector<std::string> args : {std::vector<std::string>{"--list", "velmo.cfg"},
                                        {"--remove", "a", "velmo.cfg"},
                                        {"--retire", "a", "velmo.cfg"},
                                        {"--list", "nosuch.cfg"}}) {
    Ran r = b.velmoset(args);
    EXPECT_EQ(2, r.status) << args[0] << " " << args.back();
    EXPECT_EQ(0u, r.err.rfind("velmoset: ", 0)) << r.err;
  }
  EXPECT_EQ("a,b\r\n", b.in());
}

}  // namespace
