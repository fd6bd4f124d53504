// The door keeps the mail system's tables in step with the alias files: the
// real door, driven by a scripted caller, and a private instance of the real
// mail system routing the mail.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "door/app/program_state.h"
#include "door/app/startup.h"
#include "door/mail/mail_maps.h"
#include "door/mail/run_command.h"
#include "tests/mail/postfix_instance.h"
#include "tests/support/board.h"
#include "tests/support/caller.h"
#include "tests/support/caller_steps.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"
#include "kit/door_kit.h"

using namespace velmo;

namespace {

using mailtest::PostfixInstance;
using mailtest::contains;
using mailtest::leftAs;
using mailtest::message;
using mailtest::sentOutside;
using namespace support;

constexpr const char* kPostmap = "/usr/sbin/postmap";

// The configuration lines of a board whose door keeps the tables.
std::vector<std::string> tableConfig(const Board& board, const std::string& mapsDir,
                                     const std::string& postmap) {
  return {std::string("Domain              ") + PostfixInstance::kDomain,
          "UUPath              " + board.aliasDir() + "/",
          "MaxInAliases        5",
          "LogFileName         " + board.path("VELMO.LOG"),
          "PostfixMaps         " + mapsDir,
          "PostmapCommand      " + postmap};
}

MailMapSettings settingsOf(const Board& board, const std::string& mapsDir) {
  MailMapSettings s;
  s.aliasIn = board.aliasIn();
  s.aliasOut = board.aliasOut();
  s.domain = PostfixInstance::kDomain;
  s.mapsDir = mapsDir;
  return s;
}

// "KEY VALUE" lines, sorted, with any run of blanks between the two made one
// space: the text of a table and a dump of its .db compare alike.
std::vector<std::string> entries(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string key, value; in >> key >> value;) out.push_back(key + " " + value);
  std::sort(out.begin(), out.end());
  return out;
}

class DoorKeepsTables : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = mailtest::unavailable();
    if (!why.empty()) GTEST_SKIP() << "SKIPPED, the real mail system cannot run here: " << why;
    std::string err;
    ASSERT_TRUE(mail.start({"pat.elmore", "sam.reed", "ann.lee", "bob.ray"}, &err)) << err << mail.log();
    board.write("ALIAS.IN", "");
    board.write("ALIAS.OUT", "");
  }

  bool send(const std::string& sender, const std::string& to, const std::string& subject) {
    std::string err;
    bool ok = mail.send(sender, to, message(sender, to, subject), &err);
    EXPECT_TRUE(ok) << err;
    return ok;
  }

  // The compiled table's entries as the mail system reads them.
  std::vector<std::string> dump(const std::string& table) {
    std::string text, err;
    auto keep = [&](std::string_view line) { text += std::string(line) + "\n"; };
    EXPECT_TRUE(runCommand({{kPostmap, "-c", mail.base() + "/etc", "-s", "hash:" + table}, {}}, keep, &err))
        << err << text;
    return entries(text);
  }
  // What the compiled table gives for `key`, empty when nothing.
  std::string query(const std::string& table, const std::string& key) {
    std::string text, err;
    auto keep = [&](std::string_view line) { text += std::string(line); };
    runCommand({{kPostmap, "-c", mail.base() + "/etc", "-q", key, "hash:" + table}, {}}, keep, &err);
    return text;
  }

  PostfixInstance mail;
  Board board;
};

// The caller's three changes, each followed at once by mail that takes the
// new route: the door has rebuilt the tables before it says the change is done.
TEST_F(DoorKeepsTables, EveryChangeRoutesTheNextMessage) {
  board.configure(Line::StdioAnsi, tableConfig(board, mail.mapsDir(), mail.postmapCommand()));
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board)) << c.p.output() << c.p.errors();

  // Incoming alias added: mail to it reaches the caller.
  ASSERT_TRUE(typeUntil(c, "a", kMenu));
  ASSERT_TRUE(typeUntil(c, "a", kPrompt));
  ASSERT_TRUE(typeUntil(c, "patty\r", kConfirm));
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(typeUntil(c, "y", "patty passed the tests, adding it to your list.")) << c.p.output();
  auto told = std::chrono::steady_clock::now();
  std::printf("the caller waited %lld ms from Y to \"passed the tests\" (rebuild included)\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(told - asked).count()));
  ASSERT_TRUE(send("sam.reed@bbs.example", "patty@bbs.example", "first to patty"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return mail.mailbox("pat.elmore").size() == 1; }))
      << mail.log();
  const std::string delivered = mail.mailbox("pat.elmore")[0];
  EXPECT_TRUE(contains(delivered, "Subject: first to patty")) << delivered;
  EXPECT_TRUE(contains(delivered, "X-Original-To: patty@bbs.example")) << delivered;
  ASSERT_TRUE(typeUntil(c, "\r", kMenu));
  ASSERT_TRUE(typeUntil(c, "q", kMain));

  // Outgoing alias set: the caller's next message leaves under it.
  ASSERT_TRUE(setOutgoing(c, "pat.out", "DONE!", OutgoingNow::None)) << c.p.output();
  ASSERT_TRUE(send("pat.elmore@bbs.example", "friend@elsewhere.example", "from pat"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return sentOutside(mail.log()) == 1; })) << mail.log();
  ASSERT_EQ(mail.sunk().size(), 1u);
  const std::string left = mail.sunk()[0];
  EXPECT_TRUE(leftAs(left, "pat.out@bbs.example")) << left;
  EXPECT_FALSE(contains(left, "pat.elmore")) << left;
  // A reply to the outgoing alias reaches the caller.
  ASSERT_TRUE(send("sam.reed@bbs.example", "pat.out@bbs.example", "reply to pat.out"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return mail.mailbox("pat.elmore").size() == 2; }))
      << mail.log();
  ASSERT_TRUE(typeUntil(c, "\r", kMain));

  // Incoming alias removed: the next message to it bounces.
  ASSERT_TRUE(openIncoming(c));
  ASSERT_TRUE(removeIncoming(c, 1)) << c.p.output();
  EXPECT_EQ("", board.read("ALIAS.IN"));
  ASSERT_TRUE(send("sam.reed@bbs.example", "patty@bbs.example", "second to patty"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] {
    return contains(mail.log(), "to=<patty@bbs.example>") && contains(mail.log(), "status=bounced");
  })) << mail.log();
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return mail.mailbox("sam.reed").size() == 1; }))
      << mail.log();
  EXPECT_TRUE(contains(mail.mailbox("sam.reed")[0], "Subject: second to patty"));
  // The caller's other address still delivers.
  ASSERT_TRUE(send("sam.reed@bbs.example", "pat.out@bbs.example", "second to pat.out"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return mail.mailbox("pat.elmore").size() == 3; }))
      << mail.log();
  EXPECT_EQ(mail.mailbox("sam.reed").size(), 1u) << mail.log();

  c.send("q");
  EXPECT_EQ(0, c.p.wait());
  const std::string log = board.read("VELMO.LOG");
  // The first change makes the missing tables whole; the others change
  // only their own keys.
  EXPECT_EQ(1, countOf(log, "mail tables rebuilt")) << log;
  EXPECT_EQ(2, countOf(log, "mail tables brought in step")) << log;
  EXPECT_TRUE(board.leftovers({"VELMO.LOG", "maps"}).empty());
}

// Two callers on two nodes change their aliases at the same moment, round
// after round: the tables left behind are exactly those of the final files,
// in their text and in what the mail system reads from the compiled tables.
TEST_F(DoorKeepsTables, TwoNodesChangingAtOnceLeaveTablesOfTheFinalFiles) {
  board.configure(Line::Local, tableConfig(board, mail.mapsDir(), mail.postmapCommand()));
  const std::string names[2] = {"Ann Lee", "Bob Ray"};
  const std::string stems[2] = {"ann", "bob"};
  Caller nodes[2];
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(nodes[i].startDoor(VELMO_PATH, board, names[i])) << nodes[i].p.screen().text();
  constexpr int kRounds = 3;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A new incoming alias, confirmed on both nodes at once.
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(typeUntil(nodes[i], "a", kMenu));
      ASSERT_TRUE(typeUntil(nodes[i], "a", kPrompt));
      ASSERT_TRUE(typeUntil(nodes[i], stems[i] + std::to_string(round) + "\r", kConfirm));
    }
    const int pauses[2] = {nodes[0].count(kContinue), nodes[1].count(kContinue)};
    for (Caller& n : nodes) n.send("y");
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(nodes[i].waitForCount(kContinue, pauses[i] + 1, 20000)) << nodes[i].p.screen().text();
      ASSERT_TRUE(typeUntil(nodes[i], "\r", kMenu));
    }
    // From the second round on, the oldest incoming alias goes, at once.
    if (round > 1) {
      const int mains[2] = {nodes[0].count(kMain), nodes[1].count(kMain)};
      for (Caller& n : nodes) ASSERT_TRUE(typeUntil(n, "r", "? -> "));
      for (Caller& n : nodes) ASSERT_TRUE(typeUntil(n, "1", kRemoveQuestion));
      for (Caller& n : nodes) n.send("y");
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(nodes[i].waitForCount(kMain, mains[i] + 1, 20000));
    } else {
      for (Caller& n : nodes) ASSERT_TRUE(typeUntil(n, "q", kMain));
    }
    // A new outgoing alias (set, then replaced), confirmed at once.
    for (int i = 0; i < 2; ++i) {
      if (round == 1) {
        ASSERT_TRUE(typeUntil(nodes[i], "b", kPrompt));
      } else {
        ASSERT_TRUE(typeUntil(nodes[i], "b", kChange));
        ASSERT_TRUE(typeUntil(nodes[i], "y", kPrompt));
      }
      ASSERT_TRUE(typeUntil(nodes[i], stems[i] + ".out" + std::to_string(round) + "\r", kConfirm));
    }
    const int dones[2] = {nodes[0].count("DONE!"), nodes[1].count("DONE!")};
    for (Caller& n : nodes) n.send("y");
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(nodes[i].waitForCount("DONE!", dones[i] + 1, 20000)) << nodes[i].p.screen().text();
      ASSERT_TRUE(typeUntil(nodes[i], "\r", kMain));
    }
  }
  for (Caller& n : nodes) {
    n.send("q");
    EXPECT_EQ(0, n.p.wait());
  }

  // What the files hold now, and what the tables must say of them.
  // Which node's line comes first depends on who won the lock last.
  auto eitherOrder = [](const std::string& text, const std::string& a, const std::string& b) {
    return text == a + b || text == b + a;
  };
  const std::string in = board.read("ALIAS.IN"), out = board.read("ALIAS.OUT");
  EXPECT_TRUE(eitherOrder(in, "ann3,ann.lee\r\n", "bob3,bob.ray\r\n")) << in;
  EXPECT_TRUE(eitherOrder(out, "ann.lee,ann.out3\r\n", "bob.ray,bob.out3\r\n")) << out;
  MailMapSettings settings = settingsOf(board, mail.mapsDir());
  MailMapTables tables;
  std::string err;
  ASSERT_TRUE(buildMailMapTables(settings, tables, &err)) << err;
  EXPECT_TRUE(tables.findings.empty());
  EXPECT_TRUE(contains(tables.virtualText, "ann3@bbs.example")) << tables.virtualText;
  EXPECT_TRUE(contains(tables.canonicalText, "bob.out3@bbs.example")) << tables.canonicalText;
  EXPECT_EQ(tables.virtualText, harness::readFile(virtualMapPath(settings)));
  EXPECT_EQ(tables.canonicalText, harness::readFile(canonicalMapPath(settings)));
  EXPECT_EQ(entries(tables.virtualText), dump(virtualMapPath(settings)));
  EXPECT_EQ(entries(tables.canonicalText), dump(canonicalMapPath(settings)));
  for (const auto& [text, path] : {std::pair{tables.virtualText, virtualMapPath(settings)},
                                   std::pair{tables.canonicalText, canonicalMapPath(settings)}}) {
    for (const std::string& entry : entries(text)) {
      const std::string key = entry.substr(0, entry.find(' '));
      EXPECT_EQ(entry.substr(entry.find(' ') + 1), query(path, key)) << path << " " << key;
    }
  }
  for (const char* gone : {"ann1@bbs.example", "bob2@bbs.example"})
    EXPECT_EQ("", query(virtualMapPath(settings), gone)) << gone;
  EXPECT_FALSE(mailMapsOutOfDate(settings, &err)) << err;
  EXPECT_TRUE(board.leftovers({"VELMO.LOG"}).empty());
}

// A caller the sysop's mailbox list does not know: with MailboxPath the door
// gives the caller a mailbox with the first alias, so mail to the alias is
// delivered, and an address no table knows is refused while the sender is
// still connected, never accepted and bounced later.
TEST_F(DoorKeepsTables, ACallerNewToTheBoardGetsAMailboxAndStrangersAreRefusedAtOnce) {
  std::vector<std::string> config = tableConfig(board, mail.mapsDir(), mail.postmapCommand());
  config.push_back("MailboxPath         %s/");
  board.configure(Line::StdioAnsi, config, "Cal New");
  // The tables are there before the first caller, as velmoset --postfix
  // leaves them on a new board.
  MailMapSettings settings = settingsOf(board, mail.mapsDir());
  settings.postmapCommand = mail.postmapCommand();
  settings.mailboxForm = "%s/";
  std::string err;
  ASSERT_TRUE(rebuildMailMaps(settings, nullptr, &err)) << err;
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board, "Cal New")) << c.p.output() << c.p.errors();
  EXPECT_EQ(550, mail.rcptReply("sam.reed@bbs.example", "newbie@bbs.example")) << mail.log();
  ASSERT_TRUE(openIncoming(c));
  ASSERT_TRUE(addIncoming(c, "newbie", "newbie passed the tests, adding it to your list.")) << c.p.output();
  EXPECT_EQ(250, mail.rcptReply("friend@elsewhere.example", "newbie@bbs.example")) << mail.log();
  EXPECT_EQ(250, mail.rcptReply("friend@elsewhere.example", "cal.new@bbs.example")) << mail.log();
  EXPECT_EQ(550, mail.rcptReply("friend@elsewhere.example", "nobody.here@bbs.example")) << mail.log();
  ASSERT_TRUE(send("sam.reed@bbs.example", "newbie@bbs.example", "welcome"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return mail.mailbox("cal.new").size() == 1; })) << mail.log();
  EXPECT_FALSE(contains(mail.log(), "status=bounced")) << mail.log();
  EXPECT_EQ(harness::readFile(mail.mapsDir() + "mailboxes"), "cal.new@bbs.example cal.new/\n");
  ASSERT_TRUE(typeUntil(c, "\r", kMenu));
  ASSERT_TRUE(typeUntil(c, "q", kMain));
  c.send("q");
  EXPECT_EQ(0, c.p.wait());
}

// A board user's PATH and cron's hold no /usr/sbin: the default compiler is
// found where Debian installs it, and the tables stay current.
TEST_F(DoorKeepsTables, TheDefaultCompilerIsFoundWithoutSbinInPath) {
  std::vector<std::string> config = tableConfig(board, mail.mapsDir(), mail.postmapCommand());
  config.pop_back();  // no PostmapCommand: "postmap"
  board.configure(Line::StdioAnsi, config);
  Caller c;
  // The compiler finds the instance's configuration as Postfix's own tools do.
  c.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"MAIL_CONFIG", mail.base() + "/etc"}};
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board)) << c.p.output() << c.p.errors();
  ASSERT_TRUE(openIncoming(c));
  ASSERT_TRUE(addIncoming(c, "patty", "patty passed the tests, adding it to your list.")) << c.p.output();
  EXPECT_EQ(query(mail.mapsDir() + "virtual", "patty@bbs.example"), "pat.elmore@bbs.example");
  ASSERT_TRUE(typeUntil(c, "\r", kMenu));
  ASSERT_TRUE(addIncoming(c, "patty2", "patty2 passed the tests, adding it to your list.")) << c.p.output();
  EXPECT_EQ(query(mail.mapsDir() + "virtual", "patty2@bbs.example"), "pat.elmore@bbs.example");
  ASSERT_TRUE(typeUntil(c, "\r", kMenu));
  ASSERT_TRUE(typeUntil(c, "q", kMain));
  c.send("q");
  EXPECT_EQ(0, c.p.wait());
  const std::string log = board.read("VELMO.LOG");
  EXPECT_FALSE(contains(log, "not brought in step")) << log;
  EXPECT_EQ(1, countOf(log, "mail tables brought in step")) << log;
}

// Tables that cannot be kept (a compiler that fails, a maps directory that
// does not exist): the change stays on disk, the caller is told it is done
// as ever, the log says the tables were not brought in step (and nothing was
// rebuilt), and the sysop's check names the missing maps directory. No mail
// system is needed for this.
TEST(DoorTablesFailure, FailedRebuildKeepsTheChangeAndIsLogged) {
  Board board;
  board.write("ALIAS.IN", "");
  board.write("ALIAS.OUT", "");
  const std::string mapsDir = board.path("maps") + "/";
  board.configure(Line::StdioAnsi, tableConfig(board, mapsDir, "/bin/false"));
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board)) << c.p.output() << c.p.errors();
  ASSERT_TRUE(typeUntil(c, "a", kMenu));
  ASSERT_TRUE(typeUntil(c, "a", kPrompt));
  ASSERT_TRUE(typeUntil(c, "patty\r", kConfirm));
  ASSERT_TRUE(typeUntil(c, "y", "patty passed the tests, adding it to your list.")) << c.p.output();
  ASSERT_TRUE(c.waitForCount(kContinue, 1));
  EXPECT_EQ("patty,pat.elmore\r\n", board.read("ALIAS.IN"));
  ASSERT_TRUE(typeUntil(c, "\r", kMenu));
  ASSERT_TRUE(typeUntil(c, "q", kMain));
  ASSERT_TRUE(setOutgoing(c, "pat.out", "DONE!", OutgoingNow::None)) << c.p.output();
  EXPECT_EQ("pat.elmore,pat.out\r\n", board.read("ALIAS.OUT"));
  ASSERT_TRUE(typeUntil(c, "\r", kMain));
  c.send("q");
  EXPECT_EQ(0, c.p.wait());
  EXPECT_FALSE(contains(c.p.output(), kFileProblem)) << c.p.output();

  const std::string log = board.read("VELMO.LOG");
  EXPECT_EQ(2, countOf(log, "the mail tables were not brought in step")) << log;
  EXPECT_FALSE(contains(log, "mail tables rebuilt")) << log;

  harness::Process check;
  harness::RunOptions o;
  o.pipes = true;
  o.argv = {VELMOSET_PATH, "--check", board.configFile()};
  ASSERT_TRUE(check.start(o));
  EXPECT_EQ(1, check.wait(20000));
  const std::string said = check.output() + check.errors();
  EXPECT_TRUE(contains(said, "the maps directory " + mapsDir + " does not exist")) << said;
  EXPECT_TRUE(board.leftovers({"VELMO.LOG", "maps"}).empty());
}

// The program reads the tables' keywords itself and hands every other one
// to the door; the hook is set only where a maps directory is named.
TEST(DoorTablesKeywords, TheProgramTakesTheTablesKeywordsAndSetsTheHook) {
  for (const bool withMaps : {true, false}) {
    SCOPED_TRACE(withMaps ? "PostfixMaps given" : "no PostfixMaps");
    kit::Session session;
    ProgramState program;
    program.door.kit = &session;
    std::string a0 = "velmo", a1 = "DOOR.CFG";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    ASSERT_EQ(Arguments::Run, checkArguments(program, 2, argv));
    const kit::KeywordHandler& handler = session.settings().keywordHandler;
    kit::Config config;
    if (withMaps) {
      handler("POSTFIXMAPS", "/var/bbs/maps", config);
      handler("POSTMAPCOMMAND", "/usr/sbin/postmap -c /etc/board", config);
    }
    handler("DOMAIN", "bbs.example", config);
    handler("BEFORENAME", "bbs.", config);
    handler("UUPATH", "/var/bbs/uucp/", config);
    EXPECT_EQ(withMaps ? "/var/bbs/maps/" : "", program.mail.mapsDir);
    EXPECT_EQ(withMaps ? "/usr/sbin/postmap -c /etc/board" : "postmap", program.mail.postmapCommand);
    EXPECT_EQ("bbs.example", program.door.config.domain);
    EXPECT_EQ("/var/bbs/uucp/", program.door.config.uuPath);
    EXPECT_TRUE(program.mail.domain.empty()) << "filled only once the file is read";

    program.door.aliasInPath = aliasInPath(program.door.config);
    program.door.aliasOutPath = aliasOutPath(program.door.config);
    keepMailTablesInStep(program);
    EXPECT_EQ(withMaps, static_cast<bool>(program.door.afterChange));
    if (!withMaps) continue;
    EXPECT_EQ("/var/bbs/uucp/ALIAS.IN", program.mail.aliasIn);
    EXPECT_EQ("/var/bbs/uucp/ALIAS.OUT", program.mail.aliasOut);
    EXPECT_EQ("bbs.", program.mail.beforeName);
    EXPECT_EQ("bbs.example", program.mail.domain);
    EXPECT_TRUE(static_cast<bool>(program.mail.log));
  }
}

}  // namespace
