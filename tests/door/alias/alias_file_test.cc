#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "door/alias/alias_file.h"
#include "platform/ascii.h"
#include "door/core/lock.h"
#include "platform/dos_text.h"
#include "tests/harness/process.h"

using namespace velmo;

namespace {

using platform::Status;

TEST(AliasLine, OwnerIsTheWholeUserField) {
  struct Case {
    const char* line;
    AliasKind kind;
    const char* owner;
    bool owned;
  } cases[] = {
      {"old,pat.elmore", AliasKind::In, "pat.elmore", true},
      {"OLD,PAT.ELMORE", AliasKind::In, "pat.elmore", true},
      {"  old ,  pat.elmore\t", AliasKind::In, "pat.elmore", true},
      {"old,pat.elmorex", AliasKind::In, "pat.elmore", false},
      {"old,xpat.elmore", AliasKind::In, "pat.elmore", false},
      {"pat.elmore,bob", AliasKind::In, "pat.elmore", false},  // the alias field is no owner
      {"pat.elmore", AliasKind::In, "pat.elmore", false},      // no comma: nobody's
      {"pat.elmore,out", AliasKind::Out, "pat.elmore", true},
      {"pat.elmorex,out", AliasKind::Out, "pat.elmore", false},
      {"out,pat.elmore", AliasKind::Out, "pat.elmore", false},
      {"a,b,pat.elmore", AliasKind::In, "pat.elmore", false},  // first comma splits
      {"old,", AliasKind::In, "", false},                      // empty owner owns nothing
      {",x", AliasKind::Out, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.owned, lineBelongsTo(c.line, c.kind, c.owner)) << c.line << " / " << c.owner;
}

TEST(AliasLine, FieldsAreSplitAtTheFirstComma) {
  std::string_view alias, user;
  ASSERT_TRUE(splitAliasLine("pat.elmore , the.alias", AliasKind::Out, alias, user));
  EXPECT_EQ("pat.elmore", user);
  EXPECT_EQ("the.alias", alias);
  ASSERT_TRUE(splitAliasLine("a,b,c", AliasKind::In, alias, user));
  EXPECT_EQ("a", alias);
  EXPECT_EQ("b,c", user);
  EXPECT_FALSE(splitAliasLine("no comma", AliasKind::In, alias, user));
  EXPECT_EQ("", alias);
  EXPECT_EQ("", user);
}

TEST(AliasFileRead, OwnedAliasesInFileOrderUpToTheLimit) {
  harness::TempDir dir;
  const std::string longAlias(120, 'q');
  dir.write("ALIAS.IN",
            "one,pat.elmore\r\n"
            "other,bob.ray\r\n"
            "two,PAT.ELMORE\n"
            "x,pat.elmorex\r\n" +
                longAlias + ",pat.elmore\r\n"
                            "three,pat.elmore\r\n"
                            "last,pat.elmore");  // no line break
  std::vector<std::string> got;
  AliasFile in{dir.file("ALIAS.IN"), AliasKind::In};
  ASSERT_EQ(Status::Ok, readOwnedAliases(in, "pat.elmore", 10, got));
  EXPECT_EQ((std::vector<std::string>{"one", "two", longAlias, "three", "last"}), got);
  ASSERT_EQ(Status::Ok, readOwnedAliases(in, "pat.elmore", 2, got));
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), got);
  ASSERT_EQ(Status::Ok, readOwnedAliases(in, "", 10, got));
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
}

TEST(AliasFileRead, CtrlZEndsTheTextAndMissingFilesAreReported) {
  harness::TempDir dir;
  dir.write("ALIAS.OUT", "bob,b\r\n\x1apat.elmore,hidden\r\n");
  std::vector<std::string> got;
  AliasFile out{dir.file("ALIAS.OUT"), AliasKind::Out};
  ASSERT_EQ(Status::Ok, readOwnedAliases(out, "pat.elmore", 1, got));
  EXPECT_TRUE(got.empty());
  AliasFile missing{dir.file("NONE.OUT"), AliasKind::Out};
  EXPECT_EQ(Status::NotFound, readOwnedAliases(missing, "pat.elmore", 1, got));
  ASSERT_EQ(0, ::mkdir(dir.file("D.IN").c_str(), 0755));
  EXPECT_EQ(Status::Error, readOwnedAliases({dir.file("D.IN"), AliasKind::In}, "p", 1, got));
}

TEST(AliasFileUse, AliasFieldsAndOtherCallersNames) {
  harness::TempDir dir;
  dir.write("ALIAS.IN", "Taken,bob.ray\r\nmine,pat.elmore\r\nbare\r\n");
  dir.write("ALIAS.OUT", "bob.ray,Bobby\r\nPAT.ELMORE,mine.out\r\n,nobodys\r\n");
  AliasFile in{dir.file("ALIAS.IN"), AliasKind::In};
  AliasFile out{dir.file("ALIAS.OUT"), AliasKind::Out};
  struct Case {
    AliasFile* file;
    const char* name;
    bool ownAliases;  // false: the test of the other file
    AliasResult expected;
  } cases[] = {
      // The file being changed: every alias field, other callers' user fields.
      {&in, "taken", true, AliasResult::Used},
      {&in, "mine", true, AliasResult::Used},       // the caller's own alias counts too
      {&in, "bob.ray", true, AliasResult::Used},    // another caller's default name
      {&in, "pat.elmore", true, AliasResult::Done},  // the caller's own default name
      {&in, "bare", true, AliasResult::Used},       // a hand-edited line without comma
      {&in, "free", true, AliasResult::Done},
      // The other file: one owner per address, the caller's own lines are theirs.
      {&in, "taken", false, AliasResult::Used},     // another caller's incoming alias
      {&in, "TAKEN", false, AliasResult::Used},
      {&in, "bob.ray", false, AliasResult::Used},
      {&in, "mine", false, AliasResult::Done},      // the caller's own incoming alias
      {&in, "bare", false, AliasResult::Used},      // a line without comma is nobody's
      {&in, "pat.elmore", false, AliasResult::Done},
      {&out, "bobby", false, AliasResult::Used},    // another caller's outgoing alias
      {&out, "bob.ray", false, AliasResult::Used},
      {&out, "mine.out", false, AliasResult::Done},  // the caller's own, in any case
      {&out, "nobodys", false, AliasResult::Used},  // an empty user field is nobody
      {&out, "mine.out", true, AliasResult::Used},
      {&out, "free", false, AliasResult::Done},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, findNameUse(*c.file, c.name, "pat.elmore", c.ownAliases))
        << c.file->path << " " << c.name << " " << c.ownAliases;
  // A caller without a default name owns no line.
  EXPECT_EQ(AliasResult::Used, findNameUse(out, "mine.out", "", false));
  EXPECT_EQ(AliasResult::OpenFailed,
            findNameUse({dir.file("NONE"), AliasKind::In}, "x", "pat.elmore", true));
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
}

// One change on a file holding `before`; checks the result and the bytes.
struct ChangeCase {
  const char* what;
  AliasKind kind;
  std::string before;
  bool remove;
  const char* oldAlias;
  bool add;
  const char* newAlias;
  AliasResult result;
  std::string after;
};

TEST(AliasFileChange, BytesOnDiskAfterEachChange) {
  const ChangeCase cases[] = {
      {"append to an empty file", AliasKind::In, "", false, "", true, "new", AliasResult::Done,
       "new,pat.elmore\r\n"},
      {"append keeps existing bytes", AliasKind::In, "a,b\nc,d\r\n", false, "", true, "new",
       AliasResult::Done, "a,b\nc,d\r\nnew,pat.elmore\r\n"},
      {"append after a missing line break", AliasKind::In, "a,b\r\nc,d", false, "", true, "new",
       AliasResult::Done, "a,b\r\nc,d\r\nnew,pat.elmore\r\n"},
      {"append before a final Ctrl-Z", AliasKind::In, "a,b\r\n\x1a", false, "", true, "new",
       AliasResult::Done, "a,b\r\nnew,pat.elmore\r\n\x1a"},
      {"append keeps text after Ctrl-Z", AliasKind::Out, "a,b\x1ajunk,x\r\n", false, "", true,
       "new", AliasResult::Done, "a,b\r\npat.elmore,new\r\n\x1ajunk,x\r\n"},
      {"taken name changes nothing", AliasKind::In, "NEW,bob\r\nc,d", false, "", true, "new",
       AliasResult::Used, "NEW,bob\r\nc,d"},
      {"another caller's name is taken", AliasKind::Out, "bob.ray,x\r\n", false, "", true,
       "bob.ray", AliasResult::Used, "bob.ray,x\r\n"},
      {"remove ignores case in ALIAS.IN", AliasKind::In,
       "old,pat.elmore\r\nx,y\r\nOLD,PAT.ELMORE\nold,pat.elmorex\r\n", true, "old", false, "",
       AliasResult::Done, "x,y\r\nold,pat.elmorex\r\n"},
      {"remove is exact in ALIAS.OUT", AliasKind::Out,
       "pat.elmore,old\r\npat.elmore,OLD\r\nPAT.ELMORE , old\r\n", true, "old", false, "",
       AliasResult::Done, "pat.elmore,OLD\r\n"},
      {"rewrite merges identical neighbours", AliasKind::In,
       "a,b\r\na,b\r\nA,B\r\nc,d\r\nold,pat.elmore\r\nc,d\r\n", true, "old", false, "",
       AliasResult::Done, "a,b\r\nc,d\r\nc,d\r\n"},
      {"rewrite keeps odd lines, percent and backslash", AliasKind::Out,
       "no comma here\n  odd , blanks \r\n100%,C:\\PCB\\\r\npat.elmore,old", true, "old",
       false, "", AliasResult::Done, "no comma here\r\n  odd , blanks \r\n100%,C:\\PCB\\\r\n"},
      {"rewrite keeps text after Ctrl-Z", AliasKind::Out, "pat.elmore,old\r\na,b\x1atail",
       true, "old", false, "", AliasResult::Done, "a,b\r\n\x1atail"},
      {"replace puts the new line last", AliasKind::Out,
       "pat.elmore,old\r\nbob.ray,b\r\n", true, "old", true, "new", AliasResult::Done,
       "bob.ray,b\r\npat.elmore,new\r\n"},
      {"replace before Ctrl-Z", AliasKind::Out, "pat.elmore,old\r\n\x1a", true, "old", true,
       "new", AliasResult::Done, "pat.elmore,new\r\n\x1a"},
      {"replace with the current alias is refused", AliasKind::Out, "pat.elmore,old\r\n",
       true, "old", true, "old", AliasResult::Used, "pat.elmore,old\r\n"},
  };
  for (const ChangeCase& c : cases) {
    harness::TempDir dir;
    dir.write("ALIAS.F", c.before);
    AliasChange change;
    change.file = {dir.file("ALIAS.F"), c.kind};
    change.owner = "pat.elmore";
    change.remove = c.remove;
    change.oldAlias = c.oldAlias;
    change.add = c.add;
    change.newAlias = c.newAlias;
    EXPECT_EQ(c.result, changeAliasFile(change)) << c.what;
    EXPECT_EQ(c.after, dir.read("ALIAS.F")) << c.what;
    for (const char* left : {"ALIAS.TMP", "ALIAS.X", "ALIAS.TMX"})
      EXPECT_FALSE(dir.exists(left)) << c.what << ": " << left;
    EXPECT_EQ(std::vector<std::string>{}, aliasWorkFiles(dir.file("ALIAS.F"))) << c.what;
  }
}

TEST(AliasFileChange, RewriteKeepsThePermissionBits) {
  harness::TempDir dir;
  dir.write("ALIAS.IN", "old,pat.elmore\r\nx,y\r\n");
  ASSERT_EQ(0, ::chmod(dir.file("ALIAS.IN").c_str(), 0640));
  AliasChange change;
  change.file = {dir.file("ALIAS.IN"), AliasKind::In};
  change.owner = "pat.elmore";
  change.remove = true;
  change.oldAlias = "old";
  ASSERT_EQ(AliasResult::Done, changeAliasFile(change));
  change.remove = false;
  change.add = true;
  change.newAlias = "new";
  ASSERT_EQ(AliasResult::Done, changeAliasFile(change));
  EXPECT_EQ("x,y\r\nnew,pat.elmore\r\n", dir.read("ALIAS.IN"));
  struct stat st;
  ASSERT_EQ(0, ::stat(dir.file("ALIAS.IN").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST(AliasFileChange, FailuresLeaveTheFileAsItWas) {
  harness::TempDir dir;
  AliasChange change;
  change.file = {dir.file("ALIAS.IN"), AliasKind::In};
  change.owner = "pat.elmore";
  change.add = true;
  change.newAlias = "new";
  // A missing alias file is not created behind the gateway's back.
  EXPECT_EQ(AliasResult::OpenFailed, changeAliasFile(change));
  EXPECT_FALSE(dir.exists("ALIAS.IN"));
  // A work file that cannot be made (something else holds its name).
  dir.write("ALIAS.IN", "old,pat.elmore\r\n");
  ASSERT_EQ(0, ::mkdir(aliasWorkPath(dir.file("ALIAS.IN")).c_str(), 0755));
  EXPECT_EQ(AliasResult::WriteFailed, changeAliasFile(change));
  change.add = false;
  change.remove = true;
  change.oldAlias = "old";
  EXPECT_EQ(AliasResult::WriteFailed, changeAliasFile(change));
  EXPECT_EQ("old,pat.elmore\r\n", dir.read("ALIAS.IN"));
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
  EXPECT_FALSE(dir.exists("ALIAS.TMX"));
  // Only the directory in the work file's place is there.
  EXPECT_EQ(std::vector<std::string>{aliasWorkPath(dir.file("ALIAS.IN"))}, aliasWorkFiles(dir.file("ALIAS.IN")));
}

// The lines a reader sees in `bytes`: up to the first Ctrl-Z, split at LF,
// every CR dropped, a last piece without LF kept when it holds any byte.
std::vector<std::string> modelLines(const std::string& bytes) {
  std::string text = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::string piece = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    // The CR of a CR LF is the line's break; any other CR is a byte of the
    // line.
    if (lf != std::string::npos && !piece.empty() && piece.back() == '\r') piece.pop_back();
    lines.push_back(piece);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

// Random hand-edited files, changed and compared with what the change must
// give: the model is written from the rules, not from the code.
TEST(AliasFileChange, RandomFilesAgainstAModel) {
  const char* tokens[] = {"a", "b", ",", ", ", "pat.elmore", "PAT.ELMORE", "old", "OLD",
                          " ", "\r", "\n", "\r\n", "\r\n", "\x1a", "%", "\\"};
  std::mt19937 random(20261223);
  harness::TempDir dir;
  for (int round = 0; round < 1500; ++round) {
    std::string before;
    int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) before += tokens[random() % std::size(tokens)];
    const AliasKind kind = random() % 2 ? AliasKind::In : AliasKind::Out;
    const bool remove = random() % 2;
    AliasChange change;
    change.file = {dir.file("ALIAS.F"), kind};
    change.owner = "pat.elmore";
    change.remove = remove;
    change.oldAlias = "old";
    change.add = !remove || random() % 2;
    change.newAlias = "new";
    const std::string newLine = kind == AliasKind::In ? "new,pat.elmore" : "pat.elmore,new";
    const std::size_t z = before.find('\x1a');
    const std::string text = before.substr(0, z);
    const std::string tail = z == std::string::npos ? "" : before.substr(z);
    std::string expected;
    if (!remove) {
      expected = text + (text.empty() || text.back() == '\n' ? "" : "\r\n") + newLine + "\r\n" + tail;
    } else {
      std::string previous;
      bool first = true;
      for (const std::string& line : modelLines(before)) {
        bool repeat = !first && (kind == AliasKind::In ? platform::equalsIgnoringCase(line, previous) : line == previous);
        std::string_view alias, user;
        bool owned = splitAliasLine(line, kind, alias, user) && platform::equalsIgnoringCase(user, "pat.elmore");
        bool gone = owned && (kind == AliasKind::In ? platform::equalsIgnoringCase(alias, "old") : alias == "old");
        if (!repeat && !gone) expected += line + "\r\n";
        previous = line;
        first = false;
      }
      if (change.add) expected += newLine + "\r\n";
      expected += tail;
    }
    dir.write("ALIAS.F", before);
    ASSERT_EQ(AliasResult::Done, changeAliasFile(change)) << ::testing::PrintToString(before);
    ASSERT_EQ(expected, dir.read("ALIAS.F")) << "before: " << ::testing::PrintToString(before)
                                             << (remove ? " remove" : "") << (change.add ? " add" : "");
  }
}

// What a change says the caller holds afterwards is what a reading of the new
// file finds: random hand-edited files, every kind of change the screens
// make, limits below and above what the file holds.
TEST(AliasFileChange, TheOwnersAliasesAfterAChangeAreTheNewFilesOwn) {
  const char* tokens[] = {"a", "new", ",", ", ", "pat.elmore", "PAT.ELMORE", " pat.elmore", "old", "OLD",
                          " ", "\r", "\n", "\r\n", "\r\n", "\x1a", "x,pat.elmore\r\n"};
  std::mt19937 random(20261224);
  harness::TempDir dir;
  int done = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string before;
    const int length = static_cast<int>(random() % 28);
    for (int i = 0; i < length; ++i) before += tokens[random() % std::size(tokens)];
    AliasChange change;
    change.file = {dir.file("ALIAS.F"), random() % 2 ? AliasKind::In : AliasKind::Out};
    change.owner = "pat.elmore";
    change.oldAlias = random() % 2 ? "old" : "a";
    change.newAlias = random() % 4 ? "new" : "fresh";
    switch (random() % 4) {
      case 0:  // the incoming removal, or the outgoing one
        change.remove = true;
        break;
      case 1:  // the incoming add, counted against the limit
        change.add = true;
        change.ownedLimit = static_cast<int>(random() % 4);
        break;
      case 2:  // the outgoing replace
        change.add = change.replaceOwned = true;
        break;
      default:  // a replacement of one alias
        change.add = change.remove = true;
    }
    const int limit = 1 + static_cast<int>(random() % 3);
    dir.write("ALIAS.F", before);
    OwnedAliases owned{limit, {"left from before"}};
    if (changeAliasFile(change, nullptr, &owned) != AliasResult::Done) continue;
    ++done;
    std::vector<std::string> reread;
    ASSERT_EQ(Status::Ok, readOwnedAliases(change.file, change.owner, limit, reread));
    ASSERT_EQ(reread, owned.aliases) << "before: " << ::testing::PrintToString(before) << " after: "
                                     << ::testing::PrintToString(dir.read("ALIAS.F")) << " add " << change.add
                                     << " remove " << change.remove << " replace " << change.replaceOwned
                                     << " limit " << change.ownedLimit;
  }
  EXPECT_GT(done, 1000);
}

// Each process, and each alias file, has a work file of its own beside the
// alias file; the shared one of older versions stays where it was.
TEST(AliasFileChange, WorkFileLiesBesideTheAliasFile) {
  const std::string pid = "." + std::to_string(::getpid());
  const std::string in = aliasWorkPath("/bbs/uucp/ALIAS.IN");
  EXPECT_TRUE(in.starts_with("/bbs/uucp/ALIAS.IN.TMP.")) << in;
  EXPECT_TRUE(in.ends_with(pid)) << in;
  EXPECT_EQ(std::string::npos, in.find('/', 10)) << in;
  const std::string out = aliasWorkPath("/bbs/uucpALIAS.OUT");
  EXPECT_TRUE(out.starts_with("/bbs/uucpALIAS.OUT.TMP.")) << out;
  EXPECT_EQ(in.substr(in.find(".TMP.")), out.substr(out.find(".TMP.")));
  EXPECT_TRUE(aliasWorkPath("ALIAS.IN").starts_with("ALIAS.IN.TMP."));
  EXPECT_EQ("/bbs/uucp/ALIAS.TMP", sharedWorkPath("/bbs/uucp/ALIAS.IN"));
  EXPECT_EQ("/bbs/ALIAS.TMP", sharedWorkPath("/bbs/uucpALIAS.OUT"));
  EXPECT_EQ("./ALIAS.TMP", sharedWorkPath("ALIAS.IN"));
}

// Decisions made on the file as it is read under the lock, not on what the
// caller was shown: the outgoing alias replaces every line of the caller, and
// an incoming alias past the caller's limit is refused without a change.
TEST(AliasFileChange, DecisionsFromTheFileReadUnderTheLock) {
  struct Case {
    const char* what;
    AliasKind kind;
    std::string before;
    bool replaceOwned;
    int limit;
    AliasResult result;
    std::string after;
  } cases[] = {
      {"set replaces two lines of the caller with one", AliasKind::Out,
       "pat.elmore,a\r\nx,y\r\nPAT.ELMORE,b\r\n", true, -1, AliasResult::Done, "x,y\r\npat.elmore,new\r\n"},
      {"set with no line of the caller copies the bytes", AliasKind::Out, "x,y\ny,z", true, -1,
       AliasResult::Done, "x,y\ny,z\r\npat.elmore,new\r\n"},
      {"set keeps the text after Ctrl-Z", AliasKind::Out, "pat.elmore,a\r\n\x1atail", true, -1,
       AliasResult::Done, "pat.elmore,new\r\n\x1atail"},
      {"set with the name taken by another", AliasKind::Out, "bob.ray,new\r\npat.elmore,a\r\n", true, -1,
       AliasResult::Used, "bob.ray,new\r\npat.elmore,a\r\n"},
      {"below the limit", AliasKind::In, "a,pat.elmore\r\nb,bob.ray\r\n", false, 2, AliasResult::Done,
       "a,pat.elmore\r\nb,bob.ray\r\nnew,pat.elmore\r\n"},
      {"at the limit", AliasKind::In, "a,pat.elmore\r\nb,bob.ray\r\nc,Pat.Elmore\r\n", false, 2,
       AliasResult::Full, "a,pat.elmore\r\nb,bob.ray\r\nc,Pat.Elmore\r\n"},
      {"past the limit (hand-edited)", AliasKind::In, "a,pat.elmore\r\nc,pat.elmore\r\nd,pat.elmore\r\n",
       false, 2, AliasResult::Full, "a,pat.elmore\r\nc,pat.elmore\r\nd,pat.elmore\r\n"},
      {"a limit of none", AliasKind::In, "b,bob.ray\r\n", false, 0, AliasResult::Full, "b,bob.ray\r\n"},
      {"lines after Ctrl-Z do not count", AliasKind::In, "a,pat.elmore\r\n\x1a" "c,pat.elmore\r\n", false, 2,
       AliasResult::Done, "a,pat.elmore\r\nnew,pat.elmore\r\n\x1a" "c,pat.elmore\r\n"},
  };
  for (const Case& c : cases) {
    harness::TempDir dir;
    dir.write("ALIAS.F", c.before);
    AliasChange change;
    change.file = {dir.file("ALIAS.F"), c.kind};
    change.owner = "pat.elmore";
    change.add = true;
    change.newAlias = "new";
    change.replaceOwned = c.replaceOwned;
    change.ownedLimit = c.limit;
    EXPECT_EQ(c.result, changeAliasFile(change)) << c.what;
    EXPECT_EQ(c.after, dir.read("ALIAS.F")) << c.what;
    EXPECT_EQ(std::vector<std::string>{}, aliasWorkFiles(dir.file("ALIAS.F"))) << c.what;
    EXPECT_FALSE(dir.exists("ALIAS.X")) << c.what;
  }
}

// The holder of the alias file's lock removes the other nodes' work files of
// that file (whatever host or process they name) and nothing else: not its
// own, not the other alias file's, not the shared one of older versions, not
// what is no file; without the lock it removes nothing.
TEST(AliasFileChange, TheLockHolderSweepsTheOtherNodesWorkFiles) {
  harness::TempDir dir;
  const std::string in = dir.file("ALIAS.IN");
  dir.write("ALIAS.IN", "a,b\r\n");
  const std::string own = aliasWorkPath(in);
  const std::string ownName = own.substr(own.rfind('/') + 1);
  for (const std::string& name : {std::string("ALIAS.IN.TMP.node2.4711"), std::string("ALIAS.IN.TMP.node3.1"),
                                   std::string("ALIAS.OUT.TMP.node2.4711"), std::string("ALIAS.TMP"),
                                   std::string("ALIAS.TMX"), ownName})
    dir.write(name, "partial");
  ASSERT_EQ(0, ::mkdir(dir.file("ALIAS.IN.TMP.dir.9").c_str(), 0755));
  EXPECT_EQ(0, sweepOtherWorkFiles(in)) << "swept without the lock";
  EXPECT_EQ(4u, aliasWorkFiles(in).size());
  lockFile(in);
  EXPECT_EQ(2, sweepOtherWorkFiles(in));
  unlockFile(in);
  EXPECT_EQ((std::vector<std::string>{dir.file("ALIAS.IN.TMP.dir.9"), own}), aliasWorkFiles(in));
  for (const char* kept : {"ALIAS.OUT.TMP.node2.4711", "ALIAS.TMP", "ALIAS.TMX"}) EXPECT_TRUE(dir.exists(kept)) << kept;
  // A change sweeps as well, and its own left-behind work file is made anew.
  dir.write("ALIAS.IN.TMP.node2.4711", "partial");
  AliasChange change;
  change.file = {in, AliasKind::In};
  change.owner = "pat.elmore";
  change.add = true;
  change.newAlias = "new";
  EXPECT_EQ(AliasResult::Done, changeAliasFile(change));
  EXPECT_EQ("a,b\r\nnew,pat.elmore\r\n", dir.read("ALIAS.IN"));
  EXPECT_EQ(std::vector<std::string>{dir.file("ALIAS.IN.TMP.dir.9")}, aliasWorkFiles(in));
}

// The scans skip the lines that cannot name the owner or the name and judge
// only the lines around a hit. Against a judge of every line the plain
// reader gives, written from the rules as the door's screens state them, on
// generated files much larger than a read: random case, blanks, commas, CR
// LF, LF and bare CRs, lines too long, a Ctrl-Z now and then.
TEST(AliasFileUse, ScansThatSkipLinesDecideAsAJudgeOfEveryLine) {
  harness::TempDir dir;
  std::mt19937 rng(5);
  const char* names[] = {"pat.elmore", "Pat", "bob.ray", "al", "ray", "x"};
  auto randomCase = [&](std::string s) {
    for (char& c : s)
      if (rng() % 2) c = platform::upperAscii(c);
    return s;
  };
  auto blanks = [&] { return std::string(rng() % 3 == 0 ? " \t" : ""); };
  int used = 0, free = 0;
  for (int round = 0; round < 12; ++round) {
    std::string bytes;
    for (int i = 0; i < 8000; ++i) {
      const int shape = static_cast<int>(rng() % 20);
      if (shape == 0) {
        bytes += randomCase(names[rng() % std::size(names)]);  // no comma
      } else if (shape == 1) {
        bytes += "a,b," + randomCase(names[rng() % std::size(names)]);
      } else if (shape == 2 && rng() % 40 == 0) {
        bytes += std::string(platform::kMaxLineBytes + 10, 'p') + ",pat.elmore";
      } else if (shape == 3) {
        bytes += "pa\rt,pat\r.elmore";  // bare CRs inside the line
      } else {
        // Mostly other callers' lines, now and then one of the names.
        auto field = [&] {
          return rng() % 4 ? "n" + std::to_string(rng() % 5000) : randomCase(names[rng() % std::size(names)]);
        };
        bytes += blanks() + field() + blanks() + "," + blanks() + field() + blanks();
      }
      bytes += rng() % 4 ? "\r\n" : "\n";
    }
    if (round % 4 == 3) bytes.insert(bytes.size() / 2 + rng() % 1000, 1, platform::kCtrlZ);
    const AliasKind kind = round % 2 ? AliasKind::Out : AliasKind::In;
    dir.write("ALIAS", bytes);
    const AliasFile file{dir.file("ALIAS"), kind};

    std::vector<std::string> lines;
    {
      platform::DosLineReader reader;
      ASSERT_EQ(Status::Ok, reader.open(file.path));
      std::string line;
      while (reader.next(line)) lines.push_back(line);
    }
    for (const char* ownerName : names) {
      const std::string owner = randomCase(ownerName);
      std::vector<std::string> want;
      // The owner's lines by the rule itself: the user field, split at the
      // first comma and trimmed, equals the owner without regard to case.
      for (const std::string& line : lines) {
        std::string_view alias, user;
        if (splitAliasLine(line, kind, alias, user) && platform::equalsIgnoringCase(user, owner))
          want.emplace_back(alias);
      }
      std::vector<std::string> got;
      ASSERT_EQ(Status::Ok, readOwnedAliases(file, owner, 1 << 20, got));
      ASSERT_EQ(want, got) << "round " << round << " owner " << owner;

      // Names in the file, names only inside its fields, names nowhere.
      for (const char* newName : {"pat.elmore", "Pat", "al", "elmore", "pat.elmor", "nobody", "n17"}) {
        const std::string name = randomCase(newName);
        for (bool ownAliases : {false, true}) {
          bool judged = false;
          for (const std::string& line : lines) {
            std::string_view alias, user;
            const bool split = splitAliasLine(line, kind, alias, user);
            const bool owners = split && platform::equalsIgnoringCase(user, owner);
            if (!split) alias = kind == AliasKind::In ? platform::trimBlanks(line) : std::string_view();
            if ((platform::equalsIgnoringCase(alias, name) && (ownAliases || !owners)) ||
                (split && !owners && platform::equalsIgnoringCase(user, name)))
              judged = true;
          }
          (judged ? used : free)++;
          ASSERT_EQ(judged ? AliasResult::Used : AliasResult::Done, findNameUse(file, name, owner, ownAliases))
              << "round " << round << " owner " << owner << " name " << name << " own " << ownAliases;
          if (!ownAliases) continue;
          // A replacement tests the name on its rewrite's own reading.
          AliasChange replace;
          replace.file = file;
          replace.owner = owner;
          replace.add = true;
          replace.replaceOwned = true;
          replace.newAlias = name;
          ASSERT_EQ(judged ? AliasResult::Used : AliasResult::Done, changeAliasFile(replace))
              << "round " << round << " owner " << owner << " name " << name;
          if (judged) {
            ASSERT_EQ(bytes, dir.read("ALIAS"));
          } else {
            dir.write("ALIAS", bytes);
          }
        }
      }
      // The owned-line count of an addition, with a name no line holds.
      AliasChange change;
      change.file = file;
      change.owner = owner;
      change.add = true;
      change.newAlias = "unheard.of";
      change.ownedLimit = static_cast<int>(want.size());
      ASSERT_EQ(AliasResult::Full, changeAliasFile(change)) << "round " << round << " owner " << owner;
    }
  }
  EXPECT_GT(used, 20) << free;
  EXPECT_GT(free, 20) << used;
}

}  // namespace
