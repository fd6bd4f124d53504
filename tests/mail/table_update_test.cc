// A change's update of the tables against a rebuild of them: after every
// change, of the door's or the sysop's, on files that hold the oddities of
// hand edits, the texts are byte for byte and the compiled tables entry for
// entry what a rebuild from the same files writes. The real compiler; no
// mail system needs to run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "door/alias/alias_ops.h"
#include "door/mail/mail_maps.h"
#include "door/mail/postfix_maps.h"
#include "door/mail/run_command.h"
#include "platform/lock_file.h"
#include "tests/harness/process.h"

using namespace velmo;

namespace {

constexpr const char* kPostmap = "/usr/sbin/postmap";

// Debian's postfix-lmdb package puts the table type's plug-in here.
bool lmdbAvailable() { return ::access("/usr/lib/postfix/postfix-lmdb.so", R_OK) == 0; }

struct Tables {
  harness::TempDir dir;
  MailMapSettings kept, rebuilt;  // the same files; tables kept by updates, and rebuilt whole
  std::string logged;

  explicit Tables(PostfixTableType type) {
    for (const char* d : {"etc", "kept", "rebuilt"}) ::mkdir(dir.file(d).c_str(), 0755);
    dir.write("etc/main.cf", "compatibility_level = 3.6\n");
    dir.write("ALIAS.IN", "");
    dir.write("ALIAS.OUT", "");
    for (MailMapSettings* s : {&kept, &rebuilt}) {
      setMailMapAliasPaths(*s, dir.path() + "/");
      s->domain = "bbs.example";
      s->postmapCommand = std::string(kPostmap) + " -c " + dir.file("etc");
      s->tableType = type;
      s->mailboxForm = "%s/";
      s->log = [this](std::string_view line) { logged += std::string(line) + "\n"; };
    }
    kept.mapsDir = dir.file("kept") + "/";
    rebuilt.mapsDir = dir.file("rebuilt") + "/";
  }

  AliasStore store() const {
    AliasStore s;
    s.aliasIn = kept.aliasIn;
    s.aliasOut = kept.aliasOut;
    s.trashCan = dir.file("TRASH.CAN");
    return s;
  }

  // The compiled table's entries, sorted.
  std::vector<std::string> dump(const MailMapSettings& s, const std::string& name) {
    std::string text, err;
    auto keep = [&](std::string_view line) { text += std::string(line) + "\n"; };
    EXPECT_TRUE(runCommand({{kPostmap, "-c", dir.file("etc"), "-s", postfixTableName(s, s.mapsDir + name)}, {}},
                           keep, &err))
        << err << text;
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string key, value; in >> key >> value;) out.push_back(key + " " + value);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Both sets of tables alike, text and compiled.
  void expectAlike(const std::string& step) {
    std::string err;
    ASSERT_TRUE(rebuildMailMaps(rebuilt, nullptr, &err)) << step << ": " << err;
    for (const char* name : {"virtual", "sender_canonical", "mailboxes"}) {
      EXPECT_EQ(dir.read(std::string("kept/") + name), dir.read(std::string("rebuilt/") + name))
          << step << ": " << name << "\nALIAS.IN:\n" << dir.read("ALIAS.IN") << "ALIAS.OUT:\n"
          << dir.read("ALIAS.OUT") << logged;
      EXPECT_EQ(dump(kept, name), dump(rebuilt, name)) << step << ": " << name;
    }
    std::string why;
    EXPECT_FALSE(mailMapsOutOfDate(kept, &why)) << step << ": " << why;
  }
};

// One step: a change and its update (or a hand edit, then the sysop's
// rebuild), and whether the update may rebuild; one that may not must be
// followed key by key.
struct Step {
  const char* name;
  std::function<LineChanges(Tables&)> change;
  bool mayRebuild = false;
};

LineChanges done(const ChangeResult& r) {
  EXPECT_EQ(r.outcome, Outcome::Done) << static_cast<int>(r.refusal);
  return r.changes;
}

const Caller kPat{"pat.elmore", 10}, kSam{"sam.reed", 10}, kAnn{"ann.lee", 10};

std::vector<Step> steps() {
  return {
      {"Pat adds patty", [](Tables& t) { return done(addIncoming(t.store(), kPat, "patty")); }},
      {"Pat sends as pat.out", [](Tables& t) { return done(replaceOutgoing(t.store(), kPat, "pat.out")); }},
      {"Pat adds his outgoing alias as incoming",
       [](Tables& t) { return done(addIncoming(t.store(), kPat, "pat.out")); }},
      {"Sam adds aardvark (sorts first)", [](Tables& t) { return done(addIncoming(t.store(), kSam, "aardvark")); }},
      {"Sam adds zz.top (sorts last)", [](Tables& t) { return done(addIncoming(t.store(), kSam, "zz.top")); }},
      {"Pat replaces pat.out by pat.new",
       [](Tables& t) { return done(replaceOutgoing(t.store(), kPat, "pat.new")); }},
      {"Pat removes pat.out from ALIAS.IN",
       [](Tables& t) { return done(removeOwn(t.store(), kPat, AliasKind::In, "pat.out")); }},
      {"Ann sends as ann.out", [](Tables& t) { return done(replaceOutgoing(t.store(), kAnn, "ann.out")); }},
      // Hand edits the update must not trust: a later duplicate that a
      // removal uncovers, another caller's name taken as an alias.
      {"a hand edit, then Sam removes aardvark",
       [](Tables& t) {
         t.dir.write("ALIAS.IN", t.dir.read("ALIAS.IN") + "AARDVARK,ann.lee\r\n");
         std::string err;
         EXPECT_TRUE(rebuildMailMaps(t.kept, nullptr, &err)) << err;
         return done(removeOwn(t.store(), kSam, AliasKind::In, "aardvark"));
       }},
      {"a hand edit naming a caller to come, then that caller's first alias",
       [](Tables& t) {
         t.dir.write("ALIAS.IN", t.dir.read("ALIAS.IN") + "bob.ray,ann.lee\r\n");
         std::string err;
         EXPECT_TRUE(rebuildMailMaps(t.kept, nullptr, &err)) << err;
         return done(addIncoming(t.store(), {"bob.ray", 10}, "bobby"));
       }},
      {"the sysop removes patty everywhere",
       [](Tables& t) {
         const RemovedEverywhere r = removeEverywhere(t.store(), "patty");
         EXPECT_EQ(r.outcome, Outcome::Done);
         return r.changes;
       }},
      {"the sysop removes a name held in both files",
       [](Tables& t) {
         const RemovedEverywhere r = removeEverywhere(t.store(), "pat.new");
         EXPECT_EQ(r.outcome, Outcome::Done);
         return r.changes;
       }},
      {"Ann removes her outgoing alias",
       [](Tables& t) { return done(removeOwn(t.store(), kAnn, AliasKind::Out, "ann.out")); }},
      // A caller's earlier outgoing line, refused while its alias was another
      // caller's name, freed by a removal: the route it held before (a later
      // line, whose alias the change never named) must go, replies included.
      {"a hand edit, then the sysop frees a caller's first outgoing line",
       [](Tables& t) {
         t.dir.write("ALIAS.IN", t.dir.read("ALIAS.IN") + "wendy,zed.cole\r\n");
         t.dir.write("ALIAS.OUT",
                     t.dir.read("ALIAS.OUT") + "xavier.ng,zed.cole\r\nxavier.ng,pete\r\nxavier.ng,wendy\r\n");
         std::string err;
         EXPECT_TRUE(rebuildMailMaps(t.kept, nullptr, &err)) << err;
         const RemovedEverywhere r = removeEverywhere(t.store(), "wendy");
         EXPECT_EQ(r.outcome, Outcome::Done);
         return r.changes;
       },
       true},
      // A second outgoing line of a caller the change never named, whose
      // alias the change frees: that caller's first line still decides.
      {"a hand edit, then a caller removes an alias another caller sends as too",
       [](Tables& t) {
         t.dir.write("ALIAS.IN", t.dir.read("ALIAS.IN") + "kestrel,vic.hale\r\n");
         t.dir.write("ALIAS.OUT", t.dir.read("ALIAS.OUT") + "una.moss,quill\r\nuna.moss,kestrel\r\n");
         std::string err;
         EXPECT_TRUE(rebuildMailMaps(t.kept, nullptr, &err)) << err;
         return done(removeOwn(t.store(), {"vic.hale", 10}, AliasKind::In, "kestrel"));
       },
       true},
  };
}

class TableUpdates : public ::testing::TestWithParam<PostfixTableType> {
 protected:
  void SetUp() override {
    if (::access(kPostmap, X_OK) != 0) GTEST_SKIP() << "SKIPPED: " << kPostmap << " is not installed";
    if (GetParam() == PostfixTableType::Lmdb && !lmdbAvailable())
      GTEST_SKIP() << "SKIPPED: the lmdb table type is not installed (postfix-lmdb)";
  }
};

TEST_P(TableUpdates, EveryChangeLeavesTheTablesOfARebuild) {
  Tables t(GetParam());
  std::string err;
  ASSERT_TRUE(rebuildMailMaps(t.kept, nullptr, &err)) << err;
  long keyByKey = 0;
  for (const Step& step : steps()) {
    const LineChanges changes = step.change(t);
    MailMapReport report;
    ASSERT_TRUE(updateMailMaps(t.kept, changes, &report, &err)) << step.name << ": " << err << t.logged;
    keyByKey += !report.rebuilt;
    if (!step.mayRebuild) {
      EXPECT_FALSE(report.rebuilt) << step.name << t.logged;
    }
    ASSERT_NO_FATAL_FAILURE(t.expectAlike(step.name));
  }
  // Most steps were followed key by key, not by a rebuild.
  EXPECT_GE(keyByKey, 10) << t.logged;
}

// The compiled table answers for a new key the moment the update returns,
// and no longer for a removed one.
TEST_P(TableUpdates, AKeyResolvesTheMomentTheUpdateReturns) {
  Tables t(GetParam());
  std::string err;
  ASSERT_TRUE(rebuildMailMaps(t.kept, nullptr, &err)) << err;
  auto query = [&](const std::string& table, const std::string& key) {
    std::string answer;
    runCommand({{kPostmap, "-c", t.dir.file("etc"), "-q", key, postfixTableName(t.kept, t.kept.mapsDir + table)},
                {}},
               [&](std::string_view l) { answer = l; }, nullptr);
    return answer;
  };
  ASSERT_TRUE(updateMailMaps(t.kept, done(addIncoming(t.store(), kPat, "patty")), nullptr, &err)) << err;
  EXPECT_EQ(query("virtual", "patty@bbs.example"), "pat.elmore@bbs.example");
  EXPECT_EQ(query("mailboxes", "pat.elmore@bbs.example"), "pat.elmore/");
  ASSERT_TRUE(updateMailMaps(t.kept, done(replaceOutgoing(t.store(), kPat, "pat.out")), nullptr, &err)) << err;
  EXPECT_EQ(query("sender_canonical", "pat.elmore@bbs.example"), "pat.out@bbs.example");
  EXPECT_EQ(query("virtual", "pat.out@bbs.example"), "pat.elmore@bbs.example");
  ASSERT_TRUE(updateMailMaps(t.kept, done(removeOwn(t.store(), kPat, AliasKind::In, "patty")), nullptr, &err))
      << err;
  EXPECT_EQ(query("virtual", "patty@bbs.example"), "");
  EXPECT_EQ(query("virtual", "pat.out@bbs.example"), "pat.elmore@bbs.example");
}

// An update that fails half way (the compiler refuses) leaves the compiled
// table marked older than its text: the check says so, and the next update
// rebuilds, repairing what the failed one left.
TEST_P(TableUpdates, AFailedUpdateIsRepairedByTheNext) {
  Tables t(GetParam());
  std::string err;
  ASSERT_TRUE(rebuildMailMaps(t.kept, nullptr, &err)) << err;
  MailMapSettings broken = t.kept;
  broken.postmapCommand = "/bin/false";
  EXPECT_FALSE(updateMailMaps(broken, done(addIncoming(t.store(), kPat, "patty")), nullptr, &err));
  std::string why;
  EXPECT_TRUE(mailMapsOutOfDate(t.kept, &why));
  EXPECT_NE(why.find("is older than"), std::string::npos) << why;
  MailMapReport report;
  ASSERT_TRUE(updateMailMaps(t.kept, done(addIncoming(t.store(), kSam, "sammy")), &report, &err)) << err;
  EXPECT_TRUE(report.rebuilt);
  ASSERT_NO_FATAL_FAILURE(t.expectAlike("after the repair"));
}

// An update that cannot even start (another node holds the tables' lock
// through every wait, or the alias files through the reading) after the
// alias files have changed: the next update rebuilds, so the change it
// missed is not lost.
TEST_P(TableUpdates, AnUpdateThatCannotStartIsRepairedByTheNext) {
  struct Case {
    const char* name;
    std::function<std::string(const MailMapSettings&)> busy;  // the file whose lock another node holds
  };
  const Case cases[] = {
      {"the tables' lock", [](const MailMapSettings& s) { return s.mapsDir + kMailMapsGuard; }},
      {"the alias files' lock", [](const MailMapSettings& s) { return s.aliasIn; }},
  };
  for (const Case& c : cases) {
    Tables t(GetParam());
    std::string err;
    ASSERT_TRUE(rebuildMailMaps(t.kept, nullptr, &err)) << err;
    MailMapSettings impatient = t.kept;
    impatient.times.maxWaitMs = 0;
    const LineChanges changes = done(addIncoming(t.store(), kPat, "patty"));
    const std::string busy = c.busy(t.kept);
    const platform::LockWait noWait = [](int) {};
    ASSERT_EQ(platform::lockFile(busy, noWait, impatient.times), platform::LockResult::Held) << c.name;
    EXPECT_FALSE(updateMailMaps(impatient, changes, nullptr, &err)) << c.name;
    platform::unlockFile(busy);
    std::string why;
    EXPECT_TRUE(mailMapsOutOfDate(t.kept, &why)) << c.name;
    MailMapReport report;
    ASSERT_TRUE(updateMailMaps(t.kept, done(addIncoming(t.store(), kSam, "sammy")), &report, &err))
        << c.name << ": " << err;
    EXPECT_TRUE(report.rebuilt) << c.name;
    ASSERT_NO_FATAL_FAILURE(t.expectAlike(c.name));
  }
}

INSTANTIATE_TEST_SUITE_P(Types, TableUpdates, ::testing::Values(PostfixTableType::Hash, PostfixTableType::Lmdb),
                         [](const auto& info) { return info.param == PostfixTableType::Hash ? "Hash" : "Lmdb"; });

}  // namespace
