// The board's own mail server's alias table (ctrl/alias.cfg) kept by the real
// door and the real velmoset: after every change of a caller's or the
// sysop's the block is what a full rebuild from the alias files writes and
// the sysop's lines are byte for byte as they were; names of the board's
// users and the sysop's keys are refused; eight nodes changing at once leave
// a whole block while the file is read as the mail server reads it; and the
// sysop's check finds a hand-edited block that --postfix puts right again.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "door/alias/alias_kind.h"
#include "door/alias/name_rules.h"
#include "door/mail/synchronet_aliases.h"
#include "platform/lock_file.h"
#include "tests/support/board.h"
#include "tests/harness/helper_process.h"
#include "tests/mail/synchronet_board.h"
#include "tests/support/caller.h"
#include "tests/support/caller_steps.h"
#include "tests/support/run.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

using namespace velmo;

namespace {

using namespace support;

const std::string kTrashCanText = "That name is in the trash can! No chance of getting it!";

// The sysop's own lines as a board comes with them, CR LF: comments, a
// routing line of a role name, one of another name, a blank line.
const std::string kSysopLines =
    "; Internet mail aliases of this board\r\n"
    ";\r\n"
    "; ALIAS<TAB>USER (number, handle or real name)\r\n"
    "postmaster\t1\r\n"
    "helpdesk\t2\r\n"
    "\r\n";

using mailtest::BoardUser;
using mailtest::kUserSecret;
using mailtest::nameRecord;
using mailtest::userLine;

// Pat and Jo, the two users every test has.
const std::vector<BoardUser> kTwoUsers = {{1, "Pat", "Pat Elmore"}, {2, "Jo", "Jo Ann Smith"}};

// The block as the door writes it into a CR LF file.
std::string block(const std::string& lines) { return mailtest::synchronetBlock(lines, "\r\n"); }

// A flat board whose door keeps the board's alias table: the board's
// directory "sbbs" with ctrl/ and data/user/ beside the door's files.
struct SynchronetBoard {
  Board board;

  explicit SynchronetBoard(const std::vector<BoardUser>& users = kTwoUsers) {
    for (const char* d : {"sbbs", "sbbs/ctrl", "sbbs/data", "sbbs/data/user"})
      ::mkdir(board.path(d).c_str(), 0755);
    std::string names, tab;
    for (const BoardUser& u : users) {
      names += nameRecord(u.handle);
      tab += userLine(u);
    }
    board.write("sbbs/data/user/name.dat", names);
    board.write("sbbs/data/user/user.tab", tab);
    board.write("ALIAS.IN", "");
    board.write("ALIAS.OUT", "");
    cfg(kSysopLines);
  }
  void configure(Line line) {
    board.configure(line, board.aliasConfig(5, {"LogFileName         " + board.path("VELMO.LOG"),
                                                "SynchronetDir       " + board.path("sbbs")}));
  }
  void cfg(const std::string& text) const { board.write("sbbs/ctrl/alias.cfg", text); }
  std::string cfg() const { return board.read("sbbs/ctrl/alias.cfg"); }
  std::string log() const { return board.read("VELMO.LOG"); }
  ino_t cfgInode() const {
    struct stat st {};
    return ::stat(board.path("sbbs/ctrl/alias.cfg").c_str(), &st) == 0 ? st.st_ino : 0;
  }

  // The settings a full rebuild in this process reads the board with.
  MailMapSettings settings() const {
    MailMapSettings s;
    s.aliasIn = board.aliasIn();
    s.aliasOut = board.aliasOut();
    s.domain = kDomain;
    s.synchronetDir = board.path("sbbs") + "/";
    s.times = platform::lockTimesOfSecond(100);
    return s;
  }
  // A full rebuild from the alias files, here.
  SynchronetReport rebuild() const {
    SynchronetReport report;
    std::string err;
    EXPECT_TRUE(rebuildSynchronetAliases(settings(), &report, &err)) << err;
    EXPECT_TRUE(report.findings.empty()) << report.findings[0].describe();
    return report;
  }
  // True when a full rebuild found alias.cfg already as it would write it
  // (and so wrote nothing).
  bool rebuildFindsItCurrent() const { return !rebuild().replaced; }

  // velmoset with the board's configuration last, run in the door's directory.
  Ran velmoset(std::vector<std::string> args) const {
    args.insert(args.begin(), VELMOSET_PATH);
    args.push_back(board.configFile());
    return run(args, board.doorDir(), {}, 20000);
  }
};

// alias.cfg is the sysop's lines and the block of `lines`, and a full
// rebuild would write just that.
void expectInStep(const SynchronetBoard& b, const std::string& lines) {
  const std::string now = b.cfg();
  EXPECT_EQ(kSysopLines + block(lines), now);
  EXPECT_TRUE(b.rebuildFindsItCurrent()) << "the door left alias.cfg out of step";
  EXPECT_EQ(now, b.cfg());
}

// The log's lines without their time stamps and node numbers.
std::vector<std::string> logLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "YYYY-MM-DD HH:MM:SS  " stands first on every line.
    if (line.size() <= 21) continue;
    line.erase(0, 21);
    if (const std::size_t node = line.find(" node="); node != std::string::npos)
      line.erase(node, line.find(' ', node + 1) - node);
    lines.push_back(line);
  }
  return lines;
}

// Every change of the caller's on the door and every removal of the
// sysop's leaves the block a full rebuild would write, the sysop's lines
// untouched above it.
TEST(SynchronetDoor, EveryChangeLeavesTheBlockOfAFullRebuild) {
  SynchronetBoard b;
  b.board.write("ALIAS.IN", "joey,jo.ann.smith\r\n");
  b.configure(Line::StdioAnsi);
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, b.board)) << c.p.output() << c.p.errors();
  EXPECT_EQ(kSysopLines, b.cfg()) << "the door writes nothing before a change";

  // An incoming alias: the file without a block gets it at its end.
  ASSERT_TRUE(openIncoming(c));
  // The caller is told only once the block is rebuilt.
  ASSERT_TRUE(addIncoming(c, "patty", "patty passed the tests, adding it to your list.")) << c.p.output();
  expectInStep(b, "joey\t2\r\npatty\t1\r\n");
  ASSERT_TRUE(typeUntil(c, "\r", kMenu));
  // A second one.
  ASSERT_TRUE(addIncoming(c, "elmo", "elmo passed the tests")) << c.p.output();
  expectInStep(b, "joey\t2\r\npatty\t1\r\nelmo\t1\r\n");
  ASSERT_TRUE(typeUntil(c, "\r", kMenu));
  ASSERT_TRUE(typeUntil(c, "q", kMain));

  // An outgoing alias, then changed for another.
  ASSERT_TRUE(setOutgoing(c, "pat.out", "DONE!", OutgoingNow::None)) << c.p.output();
  expectInStep(b, "joey\t2\r\npatty\t1\r\nelmo\t1\r\npat.out\t1\r\n");
  ASSERT_TRUE(typeUntil(c, "\r", kMain));
  ASSERT_TRUE(setOutgoing(c, "pat.mail", "DONE!", OutgoingNow::Set)) << c.p.output();
  expectInStep(b, "joey\t2\r\npatty\t1\r\nelmo\t1\r\npat.mail\t1\r\n");
  ASSERT_TRUE(typeUntil(c, "\r", kMain));
  // The outgoing alias removed, then set again.
  ASSERT_TRUE(typeUntil(c, "b", kChange));
  ASSERT_TRUE(typeUntil(c, "r", kMain)) << c.p.output();
  expectInStep(b, "joey\t2\r\npatty\t1\r\nelmo\t1\r\n");
  ASSERT_TRUE(setOutgoing(c, "pat.mail", "DONE!", OutgoingNow::None)) << c.p.output();
  expectInStep(b, "joey\t2\r\npatty\t1\r\nelmo\t1\r\npat.mail\t1\r\n");
  ASSERT_TRUE(typeUntil(c, "\r", kMain));

  // The first incoming alias removed.
  ASSERT_TRUE(openIncoming(c));
  ASSERT_TRUE(removeIncoming(c, 1)) << c.p.output();
  EXPECT_EQ("joey,jo.ann.smith\r\nelmo,pat.elmore\r\n", b.board.read("ALIAS.IN"));
  expectInStep(b, "joey\t2\r\nelmo\t1\r\npat.mail\t1\r\n");
  c.send("q");
  EXPECT_EQ(0, c.p.wait());
  EXPECT_EQ(7, countOf(b.log(), "alias.cfg block: ")) << b.log();
  EXPECT_EQ(0, countOf(b.log(), "not brought in step")) << b.log();
  EXPECT_EQ(0, countOf(b.log(), kUserSecret)) << b.log();

  // The sysop's removals: another caller's incoming alias, then Pat's
  // outgoing one (retired, given as the sysop may type it), which leaves
  // Pat's incoming alias alone in the block.
  const Ran jo = b.velmoset({"--remove", "joey"});
  EXPECT_EQ(0, jo.status) << jo.out << jo.err;
  EXPECT_NE(std::string::npos, jo.out.find("alias.cfg block: 2 lines")) << jo.out;
  expectInStep(b, "elmo\t1\r\npat.mail\t1\r\n");
  const Ran out = b.velmoset({"--retire", "Pat.Mail"});
  EXPECT_EQ(0, out.status) << out.out << out.err;
  EXPECT_NE(std::string::npos, out.out.find("alias.cfg block: 1 line\n")) << out.out;
  expectInStep(b, "elmo\t1\r\n");
  const Ran last = b.velmoset({"--remove", "elmo"});
  EXPECT_EQ(0, last.status) << last.out << last.err;
  EXPECT_NE(std::string::npos, last.out.find("alias.cfg block: 0 lines")) << last.out;
  expectInStep(b, "");
  EXPECT_TRUE(b.board.leftovers({"VELMO.LOG", "sbbs"}).empty());
}

struct RefusedCase {
  const char* typed;
  AliasKind kind;
  const std::string& said;  // what the caller is told
  const char* reason;       // the log's word
  const char* note;         // the log's line of why ("" when none)
};

// Names the board's mail server would give someone else's mail to: refused
// on either menu, nothing written anywhere, the refusal in the log.
TEST(SynchronetDoor, UsersNamesAndSysopKeysAreRefused) {
  SynchronetBoard b;
  b.board.write("ALIAS.IN", "patty,pat.elmore\r\n");
  EXPECT_TRUE(b.rebuild().replaced);
  expectInStep(b, "patty\t1\r\n");
  b.configure(Line::StdioAnsi);
  // Jo is in no alias file: only the board's user files know her.
  const RefusedCase cases[] = {
      {"jo", AliasKind::In, kUsed, "used", "jo: a user of the board has this name"},
      {"JO", AliasKind::Out, kUsed, "used", "jo: a user of the board has this name"},
      {"jo.ann.smith", AliasKind::In, kUsed, "used", "jo.ann.smith: a user of the board has this real name"},
      {"Jo-Ann.Smith", AliasKind::Out, kUsed, "used", "jo-ann.smith: a user of the board has this real name"},
      {"jo_annsmith", AliasKind::In, kUsed, "used", "jo_annsmith: a user of the board has this real name"},
      {"HelpDesk", AliasKind::In, kUsed, "used", "helpdesk: the sysop's own line of alias.cfg has this name"},
      {"helpdesk", AliasKind::Out, kUsed, "used", "helpdesk: the sysop's own line of alias.cfg has this name"},
      // A sysop's key that is a role name meets that rule first.
      {"postmaster", AliasKind::In, kTrashCanText, "role-name", ""},
  };
  const std::string in = b.board.read("ALIAS.IN"), out = b.board.read("ALIAS.OUT"), cfg = b.cfg();
  const ino_t inode = b.cfgInode();
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, b.board)) << c.p.output() << c.p.errors();
  for (const RefusedCase& k : cases) {
    SCOPED_TRACE(std::string(k.typed) + (k.kind == AliasKind::In ? " incoming" : " outgoing"));
    ASSERT_TRUE(c.p.running());
    const int told = c.count(k.said);
    if (k.kind == AliasKind::In) {
      ASSERT_TRUE(openIncoming(c));
      ASSERT_TRUE(addIncoming(c, k.typed, kContinue)) << c.p.output();
    } else {
      ASSERT_TRUE(setOutgoing(c, k.typed, kContinue, OutgoingNow::None)) << c.p.output();
    }
    EXPECT_EQ(told + 1, c.count(k.said)) << c.p.output();
    EXPECT_EQ(0, c.count("passed the tests"));
    ASSERT_TRUE(typeUntil(c, "\r", k.kind == AliasKind::In ? kMenu : kMain));
    if (k.kind == AliasKind::In) {
      ASSERT_TRUE(typeUntil(c, "q", kMain));
    }
    EXPECT_EQ(in, b.board.read("ALIAS.IN"));
    EXPECT_EQ(out, b.board.read("ALIAS.OUT"));
    EXPECT_EQ(cfg, b.cfg());
    EXPECT_EQ(inode, b.cfgInode()) << "alias.cfg was replaced";
  }
  // A name that only starts like a user's real name is free.
  ASSERT_TRUE(openIncoming(c));
  ASSERT_TRUE(addIncoming(c, "jo.ann", "jo.ann passed the tests, adding it to your list.")) << c.p.output();
  expectInStep(b, "patty\t1\r\njo.ann\t1\r\n");
  ASSERT_TRUE(typeUntil(c, "\r", kMenu));
  // Without the board's user files nothing is certain: no name is given out.
  const std::string names = b.board.read("sbbs/data/user/name.dat"), now = b.cfg();
  ASSERT_EQ(0, ::unlink(b.board.path("sbbs/data/user/name.dat").c_str()));
  const int used = c.count(kUsed);
  ASSERT_TRUE(addIncoming(c, "fresh", kContinue)) << c.p.output();
  EXPECT_EQ(used + 1, c.count(kUsed)) << c.p.output();
  EXPECT_EQ(in + "jo.ann,pat.elmore\r\n", b.board.read("ALIAS.IN"));
  EXPECT_EQ(now, b.cfg());
  b.board.write("sbbs/data/user/name.dat", names);
  ASSERT_TRUE(typeUntil(c, "\r", kMenu));
  ASSERT_TRUE(typeUntil(c, "q", kMain));
  c.send("q");
  EXPECT_EQ(0, c.p.wait());

  const std::string log = b.log();
  const std::vector<std::string> logged = logLines(log);
  auto hasLine = [&](const std::string& line) {
    return std::find(logged.begin(), logged.end(), line) != logged.end();
  };
  for (const RefusedCase& k : cases) {
    const std::string stored = k.note[0] ? std::string(k.note).substr(0, std::string(k.note).find(':')) : k.typed;
    const std::string file = k.kind == AliasKind::In ? b.board.aliasIn() : b.board.aliasOut();
    const std::string line = std::string("alias ") + (k.kind == AliasKind::In ? "add" : "replace") +
                             ": caller=pat.elmore file=" + file + " alias=" + stored + " outcome=refused:" + k.reason;
    EXPECT_TRUE(hasLine(line)) << line << "\n" << log;
    if (k.note[0]) {
      EXPECT_TRUE(hasLine(k.note)) << k.note << "\n" << log;
    }
  }
  EXPECT_NE(std::string::npos, log.find("fresh: the board's users cannot be read (")) << log;
  EXPECT_TRUE(hasLine("alias add: caller=pat.elmore file=" + b.board.aliasIn() + " alias=fresh outcome=refused:used"))
      << log;
  EXPECT_EQ(1, countOf(log, "alias.cfg block: ")) << "one rebuild, of jo.ann's change\n" << log;
}

// The sysop's lines below the block, in the test of many nodes.
const std::string kSysopBelow = "; kept below the door's block\r\nlists\t1\r\n";

// A whole alias.cfg of the test of many nodes: the sysop's lines above and
// below, both markers, and between them only lines of a key and a user
// number of the board. False with what is wrong in `why`.
bool wholeFile(const std::string& text, int users, std::vector<std::string>* lines, std::string* why) {
  const std::string begin = kSysopLines + std::string(kSynchronetBlockBegin) + "\r\n";
  const std::string end = std::string(kSynchronetBlockEnd) + "\r\n" + kSysopBelow;
  if (text.size() < begin.size() + end.size() || text.compare(0, begin.size(), begin) != 0 ||
      text.compare(text.size() - end.size(), end.size(), end) != 0) {
    *why = "the sysop's lines or a marker are not whole";
    return false;
  }
  const std::string middle = text.substr(begin.size(), text.size() - begin.size() - end.size());
  for (std::size_t at = 0; at < middle.size();) {
    const std::size_t crlf = middle.find("\r\n", at);
    const std::string line = middle.substr(at, crlf == std::string::npos ? std::string::npos : crlf - at);
    const std::size_t tab = line.find('\t');
    const std::string number = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (crlf == std::string::npos || tab == 0 || tab == std::string::npos || number.size() != 1 ||
        number[0] < '1' || number[0] > '0' + users) {
      *why = "not a line of the block: \"" + line + "\"";
      return false;
    }
    if (lines) lines->push_back(line);
    at = crlf + 2;
  }
  return true;
}

// Eight callers on eight nodes add, remove and change their aliases at the
// same moment, round after round, while a reader reads alias.cfg afresh
// again and again as the mail server does: the reader never meets a file
// that is not whole, and the block left is that of a full rebuild.
TEST(SynchronetDoor, EightNodesAtOnceLeaveTheBlockWholeForEveryReader) {
  constexpr int kNodes = 8, kRounds = 3;
  const std::vector<BoardUser> users = {{1, "Pat", "Pat Elmore"}, {2, "Jo", "Jo Ann Smith"},
                                        {3, "Ann", "Ann Lee"},     {4, "Bob", "Bob Ray"},
                                        {5, "Cy", "Cy Dunn"},      {6, "Di", "Di Fox"},
                                        {7, "Ed", "Ed Gray"},      {8, "Flo", "Flo Hart"}};
  const std::string stems[kNodes] = {"pe", "jas", "al", "br", "cd", "df", "eg", "fh"};
  SynchronetBoard b(users);
  b.cfg(kSysopLines + block("") + kSysopBelow);
  b.configure(Line::Local);
  // The reader's test passes the whole file and fails it cut anywhere.
  const std::string start = b.cfg();
  std::string why;
  ASSERT_TRUE(wholeFile(start, kNodes, nullptr, &why)) << why;
  for (std::size_t cut = 0; cut < start.size(); cut += 7)
    ASSERT_FALSE(wholeFile(start.substr(0, cut), kNodes, nullptr, &why)) << cut;
  ASSERT_FALSE(wholeFile(kSysopLines + block("pe1\t1\r\npe") + kSysopBelow, kNodes, nullptr, &why));

  const std::string path = b.board.path("sbbs/ctrl/alias.cfg"), stop = b.board.path("stop");
  const std::string seen = b.board.path("seen");
  harness::HelperProcess reader([&] {
    long reads = 0, versions = 0;
    std::string last;
    while (::access(stop.c_str(), F_OK) != 0) {
      const std::string text = harness::readFile(path);
      std::string why;
      if (!wholeFile(text, kNodes, nullptr, &why)) {
        harness::writeFile(seen, why + ":\n" + text);
        return false;
      }
      versions += text != last;
      last = text;
      ++reads;
    }
    harness::writeFile(seen, std::to_string(reads) + " reads, " + std::to_string(versions) + " versions");
    return true;
  });
  ASSERT_TRUE(reader.started());

  Caller nodes[kNodes];
  auto allAlive = [&] {
    bool alive = reader.alive();
    for (Caller& n : nodes) alive = n.p.running() && alive;
    return alive;
  };
  for (int i = 0; i < kNodes; ++i)
    ASSERT_TRUE(nodes[i].startDoor(VELMO_PATH, b.board, users[i].realName)) << nodes[i].p.screen().text();
  // Types `keys` on every node, then waits on every node until `text` shows once more.
  auto everyNode = [&](const std::function<std::string(int)>& keys, const std::string& text) {
    int before[kNodes];
    for (int i = 0; i < kNodes; ++i) before[i] = nodes[i].count(text);
    for (int i = 0; i < kNodes; ++i) nodes[i].send(keys(i));
    for (int i = 0; i < kNodes; ++i)
      if (!nodes[i].waitForCount(text, before[i] + 1, 30000)) {
        ADD_FAILURE() << "node " << i + 1 << " never showed \"" << text << "\":\n" << nodes[i].p.screen().text();
        return false;
      }
    return true;
  };
  auto same = [](const std::string& keys) { return [keys](int) { return keys; }; };
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string r = std::to_string(round);
    ASSERT_TRUE(allAlive()) << harness::readFile(seen);
    ASSERT_TRUE(everyNode(same("a"), kMenu));
    ASSERT_TRUE(everyNode(same("a"), kPrompt));
    ASSERT_TRUE(everyNode([&](int i) { return stems[i] + r + "\r"; }, kConfirm));
    ASSERT_TRUE(everyNode(same("y"), kContinue));
    ASSERT_TRUE(everyNode(same("\r"), kMenu));
    ASSERT_TRUE(allAlive()) << harness::readFile(seen);
    if (round > 1) {
      // The oldest incoming alias goes.
      ASSERT_TRUE(everyNode(same("r"), "? -> "));
      ASSERT_TRUE(everyNode(same("1"), kRemoveQuestion));
      ASSERT_TRUE(everyNode(same("y"), kMain));
    } else {
      ASSERT_TRUE(everyNode(same("q"), kMain));
    }
    ASSERT_TRUE(allAlive()) << harness::readFile(seen);
    // The outgoing alias set, then changed.
    if (round == 1) {
      ASSERT_TRUE(everyNode(same("b"), kPrompt));
    } else {
      ASSERT_TRUE(everyNode(same("b"), kChange));
      ASSERT_TRUE(everyNode(same("y"), kPrompt));
    }
    ASSERT_TRUE(everyNode([&](int i) { return stems[i] + ".out" + r + "\r"; }, kConfirm));
    ASSERT_TRUE(everyNode(same("y"), "DONE!"));
    ASSERT_TRUE(everyNode(same("\r"), kMain));
  }
  ASSERT_TRUE(allAlive()) << harness::readFile(seen);
  for (Caller& n : nodes) {
    n.send("q");
    EXPECT_EQ(0, n.p.wait(10000));
  }
  harness::writeFile(stop, "");
  EXPECT_EQ(0, reader.finish()) << harness::readFile(seen);
  std::printf("the reader: %s\n", harness::readFile(seen).c_str());

  // What the alias files hold now, and the block of them.
  std::set<std::string> in, out, wanted;
  for (int i = 0; i < kNodes; ++i) {
    const std::string owner = buildDefaultName(users[i].realName), number = std::to_string(users[i].number);
    in.insert(stems[i] + "3," + owner);
    out.insert(owner + "," + stems[i] + ".out3");
    wanted.insert(stems[i] + "3\t" + number);
    wanted.insert(stems[i] + ".out3\t" + number);
  }
  auto linesOf = [](const std::string& text) {
    std::set<std::string> lines;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) lines.insert(line.substr(0, line.find('\r')));
    return lines;
  };
  EXPECT_EQ(in, linesOf(b.board.read("ALIAS.IN")));
  EXPECT_EQ(out, linesOf(b.board.read("ALIAS.OUT")));
  const std::string now = b.cfg();
  std::vector<std::string> lines;
  EXPECT_TRUE(wholeFile(now, kNodes, &lines, &why)) << why << "\n" << now;
  EXPECT_EQ(wanted, std::set<std::string>(lines.begin(), lines.end())) << now;
  EXPECT_EQ(wanted.size(), lines.size()) << now;
  EXPECT_TRUE(b.rebuildFindsItCurrent()) << now;
  EXPECT_EQ(now, b.cfg());
  // Every change rebuilt the block; none failed.
  const std::string log = b.log();
  EXPECT_EQ(kNodes * (3 * kRounds - 1), countOf(log, "alias.cfg block: ")) << log;
  EXPECT_EQ(0, countOf(log, "not brought in step")) << log;
  // No lock or work file is left.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(b.board.path("sbbs/ctrl")))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"alias.cfg"}, names);
  EXPECT_TRUE(b.board.leftovers({"VELMO.LOG", "sbbs", "seen", "stop"}).empty());
}

struct HandEdit {
  const char* name;
  std::string cfg;                    // alias.cfg as the sysop left it
  std::vector<std::string> findings;  // the check's lines about alias.cfg, after its path
};

// The sysop's check finds a block out of step with the alias files and says
// where; velmoset --postfix puts it back, the sysop's lines untouched.
TEST(SynchronetDoor, TheCheckFindsAHandEditedBlockAndPostfixMendsIt) {
  SynchronetBoard b;
  b.board.write("ALIAS.IN", "patty,pat.elmore\r\njoey,jo.ann.smith\r\n");
  b.board.write("ALIAS.OUT", "pat.elmore,pat.out\r\n");
  b.configure(Line::StdioAnsi);
  const std::string current = "patty\t1\r\njoey\t2\r\npat.out\t1\r\n";
  const std::string path = b.board.path("sbbs") + "/ctrl/alias.cfg";
  // The check's output lines about alias.cfg, its path taken off the front.
  auto checked = [&](int* status) {
    const Ran r = b.velmoset({"--check"});
    *status = r.status;
    std::vector<std::string> found;
    std::istringstream s(r.out);
    for (std::string line; std::getline(s, line);)
      if (line.rfind(path, 0) == 0) found.push_back(line.substr(path.size()));
    return found;
  };

  const Ran first = b.velmoset({"--postfix"});
  ASSERT_EQ(0, first.status) << first.out << first.err;
  EXPECT_NE(std::string::npos, first.out.find("alias.cfg block: 3 lines")) << first.out;
  expectInStep(b, current);
  int clean = -1;
  EXPECT_EQ(std::vector<std::string>{}, checked(&clean));
  EXPECT_EQ(0, clean) << b.velmoset({"--check"}).out;

  // The sysop's lines take lines 1 to 6, the begin marker line 7.
  const HandEdit edits[] = {
      {"a line taken out, another put in",
       kSysopLines + block("patty\t1\r\nstale\t1\r\npat.out\t1\r\n"),
       {" line 9: no alias file has this line: stale\\x09" "1", ": the block lacks the line: joey\\x09" "2"}},
      {"a line sent to another user", kSysopLines + block("patty\t2\r\njoey\t2\r\npat.out\t1\r\n"),
       {" line 8: no alias file has this line: patty\\x09" "2", ": the block lacks the line: patty\\x09" "1"}},
      {"the block taken out", kSysopLines,
       {": no block of the door's aliases: 3 lines to write (rebuild it)"}},
  };
  for (const HandEdit& e : edits) {
    SCOPED_TRACE(e.name);
    b.cfg(e.cfg);
    int status = -1;
    EXPECT_EQ(e.findings, checked(&status));
    EXPECT_EQ(1, status);
    EXPECT_EQ(e.cfg, b.cfg()) << "the check writes nothing";
    const Ran mend = b.velmoset({"--postfix"});
    EXPECT_EQ(0, mend.status) << mend.out << mend.err;
    expectInStep(b, current);
    EXPECT_EQ(std::vector<std::string>{}, checked(&status));
    EXPECT_EQ(clean, status);
  }
  EXPECT_TRUE(b.board.leftovers({"VELMO.LOG", "sbbs"}).empty());
}

}  // namespace
