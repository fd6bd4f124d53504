// The board's own alias table (ctrl/alias.cfg) kept in step with the alias
// files, on a board laid out on disk in the board's own formats: the sysop's
// lines byte for byte, what is left out and why, the names that collide with
// the board's users, the sysop's check, and rebuilds running side by side
// while a reader reads the file as the mail server does.

#include "door/mail/synchronet_aliases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door/mail/mail_maps.h"
#include "platform/atomic_replace.h"
#include "platform/lock_file.h"
#include "tests/harness/helper_process.h"
#include "tests/harness/process.h"
#include "tests/mail/synchronet_board.h"

using namespace velmo;

namespace {

using mailtest::BoardUser;
using mailtest::kUserSecret;
using mailtest::nameRecord;
using mailtest::userLine;

const std::string kStock =
    "; Internet mail aliases of this board\r\n"
    ";\r\n"
    "; ALIAS<TAB>USER (number, handle or real name)\r\n"
    "webmaster\t1\r\n"
    "abuse\tsysop\r\n"
    "\r\n";

struct Board {
  harness::TempDir dir;
  MailMapSettings settings;
  std::vector<std::string> logged;

  Board() {
    for (const char* d : {"board", "board/ctrl", "board/data", "board/data/user"})
      ::mkdir(dir.file(d).c_str(), 0755);
    setMailMapAliasPaths(settings, dir.path() + "/");
    settings.domain = "bbs.example";
    EXPECT_TRUE(mailMapKeyword(settings, "SYNCHRONETDIR", dir.file("board")));
    settings.times = platform::lockTimesOfSecond(100);
    settings.log = [this](std::string_view line) { logged.emplace_back(line); };
    // Pat (1), Jo (2) and a deleted user (3): the board empties a deleted
    // user's handle in name.dat and sets a flag in user.tab.
    dir.write("board/data/user/name.dat", nameRecord("Pat") + nameRecord("Jo") + nameRecord(""));
    dir.write("board/data/user/user.tab", userLine({1, "Pat", "Pat Elmore"}) +
                                              userLine({2, "Jo", "Jo Ann Smith"}) +
                                              userLine({3, "Gone", "Gone Person", "1"}));
    aliases("patty,pat.elmore\r\n", "pat.elmore,pat.out\r\n");
    cfg(kStock);
  }
  void aliases(std::string_view in, std::string_view out) const {
    dir.write("ALIAS.IN", in);
    dir.write("ALIAS.OUT", out);
  }
  void cfg(std::string_view text) const { dir.write("board/ctrl/alias.cfg", text); }
  std::string cfg() const { return dir.read("board/ctrl/alias.cfg"); }
  // Of user.tab only the names are read: nothing of the rest of a record
  // goes into alias.cfg or the log.
  void expectNoSecret() const {
    EXPECT_EQ(std::string::npos, cfg().find(kUserSecret));
    for (const std::string& line : logged) EXPECT_EQ(std::string::npos, line.find(kUserSecret)) << line;
  }
  SynchronetReport rebuild() {
    SynchronetReport report;
    std::string err;
    EXPECT_TRUE(rebuildSynchronetAliases(settings, &report, &err)) << err;
    return report;
  }
};

std::string block(const std::string& lines, const std::string& end) {
  return mailtest::synchronetBlock(lines, end);
}

const std::string kPatLines = "patty\t1\r\npat.out\t1\r\n";

TEST(SynchronetUsers, ReadsNumbersHandlesAndRealNamesOnly) {
  Board b;
  SynchronetUsers users;
  std::string err;
  ASSERT_TRUE(readSynchronetUsers(b.settings, users, &err)) << err;
  ASSERT_EQ(2u, users.all().size());
  EXPECT_EQ(1, users.all()[0].number);
  EXPECT_EQ("Pat", users.all()[0].handle);
  EXPECT_EQ("Pat Elmore", users.all()[0].realName);
  EXPECT_EQ(2, users.all()[1].number);
  EXPECT_EQ("Jo", users.all()[1].handle);
  EXPECT_EQ("Jo Ann Smith", users.all()[1].realName);
  EXPECT_FALSE(users.has(3)) << "a deleted user takes no mail";
  long number = 0;
  EXPECT_EQ(UserLookup::Found, users.numberOfDefaultName("jo.ann.smith", &number));
  EXPECT_EQ(2, number);
  EXPECT_EQ(UserLookup::None, users.numberOfDefaultName("gone.person", &number));

  // Without user.tab the handles still count; the real names are unknown.
  ::unlink(b.dir.file("board/data/user/user.tab").c_str());
  ASSERT_TRUE(readSynchronetUsers(b.settings, users, &err)) << err;
  ASSERT_EQ(2u, users.all().size());
  EXPECT_EQ("", users.all()[1].realName);
  // Without name.dat the board cannot be read.
  ::unlink(b.dir.file("board/data/user/name.dat").c_str());
  EXPECT_FALSE(readSynchronetUsers(b.settings, users, &err));
  EXPECT_NE(std::string::npos, err.find("name.dat")) << err;
}

TEST(SynchronetUsers, TwoUsersOfOneRealNameAreNobodyCertain) {
  Board b;
  b.dir.write("board/data/user/name.dat", nameRecord("Pat") + nameRecord("Pat2"));
  b.dir.write("board/data/user/user.tab",
              userLine({1, "Pat", "Pat Elmore"}) + userLine({2, "Pat2", "PAT ELMORE"}));
  const SynchronetReport report = b.rebuild();
  ASSERT_EQ(2u, report.findings.size());
  EXPECT_EQ(SynchronetFault::SeveralUsers, report.findings[0].fault);
  EXPECT_EQ(block("", "\r\n"), b.cfg().substr(kStock.size()));
}

TEST(SynchronetAliases, KeywordTakesTheBoardDirectory) {
  MailMapSettings s;
  EXPECT_TRUE(mailMapKeyword(s, "SynchronetDir", "/bbs/sbbs"));
  EXPECT_EQ("/bbs/sbbs/", s.synchronetDir);
  EXPECT_TRUE(mailMapKeyword(s, "synchronetdir", "/bbs/sbbs/"));
  EXPECT_EQ("/bbs/sbbs/", s.synchronetDir);
  EXPECT_EQ("/bbs/sbbs/ctrl/alias.cfg", synchronetAliasPath(s));
}

struct FileCase {
  const char* name;
  std::string before;  // alias.cfg before the rebuild ("<none>": no file)
  std::string after;   // and after it
};

TEST(SynchronetAliases, RebuildKeepsEverySysopByteAndIsStable) {
  const std::string oldBlock = block("stale\t2\r\n", "\r\n");
  const FileCase cases[] = {
      {"CrLfFileGetsTheBlockAppended", kStock, kStock + block(kPatLines, "\r\n")},
      {"LfFileKeepsLf", "webmaster\t1\n; last\n", "webmaster\t1\n; last\n" +
                                                      block("patty\t1\npat.out\t1\n", "\n")},
      {"NoLastLineBreak", "webmaster\t1", "webmaster\t1\n" + block("patty\t1\npat.out\t1\n", "\n")},
      {"BlockInTheMiddleIsReplacedInPlace", "webmaster\t1\r\n" + oldBlock + "; below\r\nabuse\t1\r\n",
       "webmaster\t1\r\n" + block(kPatLines, "\r\n") + "; below\r\nabuse\t1\r\n"},
      {"NoFileIsMade", "<none>", block("patty\t1\npat.out\t1\n", "\n")},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    if (c.before == "<none>")
      ::unlink(b.dir.file("board/ctrl/alias.cfg").c_str());
    else
      b.cfg(c.before);
    SynchronetReport report = b.rebuild();
    EXPECT_EQ(c.after, b.cfg());
    EXPECT_EQ(2, report.lines);
    EXPECT_TRUE(report.replaced);
    EXPECT_TRUE(report.findings.empty());
    report = b.rebuild();
    EXPECT_EQ(c.after, b.cfg()) << "a second rebuild changes nothing";
    EXPECT_FALSE(report.replaced);
    // No work file or lock is left in ctrl/.
    EXPECT_FALSE(b.dir.exists("board/ctrl/ALIASCFX"));
    b.expectNoSecret();
  }
}

struct LeftOutCase {
  const char* name;
  const char* beforeName;
  std::string in, out;
  std::string lines;  // the block's lines, CR LF ends
  std::vector<SynchronetFault> faults;
};

TEST(SynchronetAliases, RoutesThatCannotBeKeysAreLeftOutAndReported) {
  const std::string a124(124, 'a');
  const LeftOutCase cases[] = {
      {"CallerWithoutUserRecord", "", "patty,pat.elmore\r\nghost,nobody.here\r\n", "",
       "patty\t1\r\n", {SynchronetFault::NoUser}},
      {"DeletedUsersName", "", "gone,gone.person\r\n", "", "", {SynchronetFault::NoUser}},
      // The alias rule lets a "_" stand first; the server would skip it.
      {"ForbiddenKeyCharacters", "", "_pat,pat.elmore\r\n", "pat.elmore,_out\r\n", "",
       {SynchronetFault::BadKey, SynchronetFault::BadKey}},
      {"BeforeNameOnEveryKey", "bbs_", "patty,pat.elmore\r\n", "pat.elmore,pat.out\r\n",
       "bbs_patty\t1\r\nbbs_pat.out\t1\r\n", {}},
      {"BeforeNameWithLeadingUnderscore", "_", "patty,pat.elmore\r\n", "",
       "", {SynchronetFault::BadKey}},
      // 124 + TAB + "1" + CR LF is 128 bytes: never written.
      {"LongLines", "", a124.substr(0, 123) + ",pat.elmore\r\n" + a124 + ",pat.elmore\r\n", "",
       a124.substr(0, 123) + "\t1\r\n", {SynchronetFault::LongLine}},
      {"OtherUsersHandleOrRealName", "",
       "jo,pat.elmore\r\njo_ann-smith,pat.elmore\r\npat,pat.elmore\r\n", "",
       "pat\t1\r\n", {SynchronetFault::UserName, SynchronetFault::UserName}},
      {"SysopsKey", "", "webmaster,pat.elmore\r\nWebMaster2,pat.elmore\r\n", "",
       "webmaster2\t1\r\n", {SynchronetFault::SysopKey}},
      {"OneCallersAliasInBothFilesOnce", "", "patty,pat.elmore\r\n", "pat.elmore,patty\r\n",
       "patty\t1\r\n", {}},
      // The server ignores letter case: Pat's JOEY is Jo's joey.
      {"OneKeyForTwoCallers", "", "joey,jo.ann.smith\r\npatty,pat.elmore\r\n", "pat.elmore,JOEY\r\n",
       "joey\t2\r\npatty\t1\r\n", {SynchronetFault::DoubleKey}},
  };
  for (const LeftOutCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.settings.beforeName = c.beforeName;
    b.aliases(c.in, c.out);
    const SynchronetReport report = b.rebuild();
    EXPECT_EQ(kStock + block(c.lines, "\r\n"), b.cfg());
    std::vector<SynchronetFault> faults;
    for (const SynchronetFinding& f : report.findings) faults.push_back(f.fault);
    EXPECT_EQ(c.faults, faults);
    EXPECT_EQ(c.faults.size(), b.logged.size()) << "every finding is logged";
    b.expectNoSecret();
    std::string text = b.cfg();
    for (std::size_t at = 0, lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1)
      EXPECT_LT(lf + 1 - at, kSynchronetLineLimit) << "a line of " << lf + 1 - at << " bytes";
  }
}

TEST(SynchronetAliases, NamesCollideWithUsersAndSysopKeys) {
  Board b;
  // Jo is in no alias file: only the board's own files know her.
  b.cfg(kStock + "*-list\tsysop\r\nops@bbs.example\t1\r\n");
  // The server gives the operator's name to user 1, whoever holds it.
  b.dir.write("board/ctrl/main.ini", "; main\r\noperator = Grand Master\r\n[dir]\r\nctrl = ../ctrl/\r\n");
  const struct {
    const char* name;
    NameCollision expected;
  } cases[] = {
      {"jo", NameCollision::Handle},
      {"JO", NameCollision::Handle},
      {"j.o", NameCollision::Handle},
      {"jo.ann.smith", NameCollision::RealName},
      {"Jo_Ann-Smith", NameCollision::RealName},
      {"joannsmith", NameCollision::RealName},
      {"pat", NameCollision::Handle},
      {"webmaster", NameCollision::SysopKey},
      {"WEBMASTER", NameCollision::SysopKey},
      {"news-list", NameCollision::SysopKey},
      {"ops", NameCollision::SysopKey},
      {"webmaster2", NameCollision::None},
      {"gone", NameCollision::None},
      {"gone.person", NameCollision::None},
      {"jo.ann", NameCollision::None},
      {"grand.master", NameCollision::Operator},
      {"GrandMaster", NameCollision::Operator},
      // Names the door allows that the block cannot hold as a key.
      {"_owl", NameCollision::NotAKey},
      {"-owl", NameCollision::NotAKey},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(c.expected, synchronetNameCollides(b.settings, c.name, &err)) << c.name << " " << err;
  }
  // BeforeName stands in front of every key.
  b.settings.beforeName = "j";
  std::string err;
  EXPECT_EQ(NameCollision::Handle, synchronetNameCollides(b.settings, "o", &err));
  // A name that starts with "_" is a key behind a BeforeName.
  EXPECT_EQ(NameCollision::None, synchronetNameCollides(b.settings, "_owl", &err));
  b.settings.synchronetDir = b.dir.file("nowhere/");
  EXPECT_EQ(NameCollision::Unreadable, synchronetNameCollides(b.settings, "x", &err));
  EXPECT_FALSE(err.empty());
}

TEST(SynchronetAliases, UnendedBlockIsNeverWritten) {
  Board b;
  const std::string broken = kStock + std::string(kSynchronetBlockBegin) + "\r\npatty\t1\r\nabuse\t2\r\n";
  b.cfg(broken);
  SynchronetReport report;
  std::string err;
  EXPECT_FALSE(rebuildSynchronetAliases(b.settings, &report, &err));
  EXPECT_NE(std::string::npos, err.find("no end line")) << err;
  EXPECT_EQ(broken, b.cfg());
  std::vector<SynchronetProblem> problems;
  ASSERT_TRUE(synchronetAliasProblems(b.settings, problems, &err)) << err;
  ASSERT_EQ(1u, problems.size());
  EXPECT_EQ(SynchronetProblemKind::UnendedBlock, problems[0].kind);
}

TEST(SynchronetAliases, CheckFindsWhatIsOutOfStep) {
  Board b;
  std::string err;
  std::vector<SynchronetProblem> problems;
  // A current block and stock lines: nothing to report.
  b.rebuild();
  ASSERT_TRUE(synchronetAliasProblems(b.settings, problems, &err)) << err;
  EXPECT_TRUE(problems.empty()) << problems[0].text;

  const std::string longComment = ";" + std::string(130, '-') + "\r\n";
  b.cfg("patty\t2\r\n"           // 1: above the block, takes Pat's alias to Jo
        "pat.out\tPat\r\n"       // 2: the same user: no problem
        "lost\t9\r\n"            // 3: no user 9
        "gone\tGone Person\r\n"  // 4: a deleted user's name
        + longComment +          // 5
        std::string(kSynchronetBlockBegin) + "\r\n"  // 6
        "stale\t1\r\n"                               // 7: in no alias file
        "patty\t1\r\n"                               // 8
        + std::string(kSynchronetBlockEnd) + "\r\n");
  ASSERT_TRUE(synchronetAliasProblems(b.settings, problems, &err)) << err;
  std::vector<std::pair<SynchronetProblemKind, long>> got;
  for (const SynchronetProblem& p : problems) {
    got.emplace_back(p.kind, p.line);
    // A route left out names its alias line; everything else alias.cfg's.
    EXPECT_NE(std::string::npos, p.text.find(p.kind == SynchronetProblemKind::LeftOut ? "ALIAS."
                                                                                      : "alias.cfg"))
        << p.text;
  }
  using K = SynchronetProblemKind;
  const std::vector<std::pair<SynchronetProblemKind, long>> expected = {
      {K::LeftOut, 0},    {K::LeftOut, 0},    {K::OutOfStep, 7}, {K::OutOfStep, 8},
      {K::SysopTakesAlias, 1},
      {K::NoSuchUser, 3}, {K::NoSuchUser, 4}, {K::LongLine, 5}};
  EXPECT_EQ(expected, got);

  // No block at all while there are routes.
  b.cfg(kStock);
  ASSERT_TRUE(synchronetAliasProblems(b.settings, problems, &err)) << err;
  ASSERT_EQ(1u, problems.size());
  EXPECT_EQ(K::NoBlock, problems[0].kind);
}

TEST(SynchronetAliases, ABusyLockLeavesTheFileAlone) {
  Board b;
  const std::string guard = b.dir.file("board/ctrl/") + kSynchronetAliasesGuard;
  const platform::LockWait noWait = [](int) {};
  ASSERT_EQ(platform::LockResult::Held, platform::lockFile(guard, noWait, b.settings.times));
  b.settings.times.maxWaitMs = 0;
  SynchronetReport report;
  std::string err;
  EXPECT_FALSE(rebuildSynchronetAliases(b.settings, &report, &err));
  EXPECT_NE(std::string::npos, err.find("another node")) << err;
  EXPECT_EQ(kStock, b.cfg());
  platform::unlockFile(guard);
  EXPECT_TRUE(rebuildSynchronetAliases(b.settings, &report, &err)) << err;
  EXPECT_EQ(kStock + block(kPatLines, "\r\n"), b.cfg());
}

// A rebuild that has to wait for the lock reads what the node before it
// left: the alias files and the users as they are once the lock is its own.
TEST(SynchronetAliases, ARebuildReadsTheBoardOnlyOnceItHoldsTheLock) {
  Board b;
  const std::string guard = b.dir.file("board/ctrl/") + kSynchronetAliasesGuard;
  const platform::LockWait noWait = [](int) {};
  ASSERT_EQ(platform::LockResult::Held, platform::lockFile(guard, noWait, b.settings.times));
  int waits = 0;
  // The node holding the lock adds a user and an alias of hers, then lets go.
  b.settings.wait = [&](int) {
    if (waits++ > 0) return;
    b.dir.write("board/data/user/name.dat", nameRecord("Pat") + nameRecord("Jo") + nameRecord("Ned"));
    b.dir.write("board/data/user/user.tab", userLine({1, "Pat", "Pat Elmore"}) +
                                                userLine({2, "Jo", "Jo Ann Smith"}) +
                                                userLine({3, "Ned", "Ned Newman"}));
    b.aliases("patty,pat.elmore\r\nneddy,ned.newman\r\n", "pat.elmore,pat.out\r\n");
    platform::unlockFile(guard);
  };
  const SynchronetReport report = b.rebuild();
  EXPECT_GT(waits, 0) << "the rebuild never waited for the lock";
  EXPECT_TRUE(report.findings.empty()) << report.findings[0].describe();
  EXPECT_EQ(kStock + block("patty\t1\r\nneddy\t3\r\npat.out\t1\r\n", "\r\n"), b.cfg());
}

// A user file that is there but cannot be read (here: a directory where the
// file belongs, which even root cannot read as one) fails the rebuild, and
// the block stays as it was: an empty block would take every alias away.
TEST(SynchronetAliases, AnUnreadableUserFileFailsTheRebuild) {
  for (const char* file : {"board/data/user/user.tab", "board/ctrl/main.ini"}) {
    SCOPED_TRACE(file);
    Board b;
    b.rebuild();
    const std::string before = b.cfg();
    ASSERT_EQ(kStock + block(kPatLines, "\r\n"), before);
    ::unlink(b.dir.file(file).c_str());
    ASSERT_EQ(0, ::mkdir(b.dir.file(file).c_str(), 0755));
    b.aliases("patty,pat.elmore\r\nelmo,pat.elmore\r\n", "");
    SynchronetReport report;
    std::string err;
    EXPECT_FALSE(rebuildSynchronetAliases(b.settings, &report, &err));
    EXPECT_NE(std::string::npos, err.find(file)) << err;
    EXPECT_EQ(before, b.cfg());
    // Nor can a name be told free.
    EXPECT_EQ(NameCollision::Unreadable, synchronetNameCollides(b.settings, "jo.ann.smith", &err));
  }
}

TEST(SynchronetAliases, RebuildsSideBySideLeaveTheBlockWholeForEveryReader) {
  Board b;
  // Two sets of alias files; each writer rebuilds from one, then the other,
  // so every rebuild replaces the file.
  b.dir.write("ALIAS2.IN", "joey,jo.ann.smith\r\npatty,pat.elmore\r\n");
  b.dir.write("ALIAS2.OUT", "jo.ann.smith,jo.out\r\n");
  MailMapSettings other = b.settings;
  other.aliasIn = b.dir.file("ALIAS2.IN");
  other.aliasOut = b.dir.file("ALIAS2.OUT");
  other.log = {};
  b.settings.log = {};
  const std::string first = kStock + block(kPatLines, "\r\n");
  const std::string second = kStock + block("joey\t2\r\npatty\t1\r\njo.out\t2\r\n", "\r\n");
  b.rebuild();
  ASSERT_EQ(first, b.cfg());

  const std::string path = synchronetAliasPath(b.settings);
  const std::string stopFile = b.dir.file("stop");
  // The reader reads as the server does, afresh each time, and sees only
  // whole files: one of the two contents.
  harness::HelperProcess reader([&] {
    long reads = 0;
    while (::access(stopFile.c_str(), F_OK) != 0 || reads < 50) {
      const std::string text = harness::readFile(path);
      if (text != first && text != second) {
        harness::writeFile(stopFile + ".bad", text);
        return false;
      }
      ++reads;
    }
    return true;
  });
  ASSERT_TRUE(reader.started());
  constexpr int kWriters = 8, kRounds = 12;
  std::vector<std::unique_ptr<harness::HelperProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<harness::HelperProcess>([&] {
      for (int round = 0; round < kRounds; ++round) {
        std::string err;
        SynchronetReport report;
        if (!rebuildSynchronetAliases(other, &report, &err)) return false;
        if (!rebuildSynchronetAliases(b.settings, &report, &err)) return false;
      }
      return true;
    }));
    ASSERT_TRUE(writers.back()->started());
  }
  bool writersOk = true;
  for (const auto& w : writers) writersOk = w->finish() == 0 && writersOk;
  harness::writeFile(stopFile, "");
  EXPECT_TRUE(writersOk);
  EXPECT_EQ(0, reader.finish()) << "the reader saw: " << b.dir.read("stop.bad");
  EXPECT_EQ(first, b.cfg()) << "every writer's last rebuild was of the first set";
  EXPECT_FALSE(b.dir.exists("board/ctrl/ALIASCFX"));
  // No work file is left beside alias.cfg.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(b.dir.file("board/ctrl")))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"alias.cfg"}, names);
}

}  // namespace
