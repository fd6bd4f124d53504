#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "door/alias/alias_file.h"
#include "door/alias/alias_ops.h"
#include "door/core/door_config.h"
#include "platform/ascii.h"
#include "platform/lock_file.h"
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

// A board's two alias files in a scratch directory, both empty until written.
struct Files {
  harness::TempDir dir;
  AliasStore store;
  Files() {
    store.aliasIn = dir.file("ALIAS.IN");
    store.aliasOut = dir.file("ALIAS.OUT");
    dir.write("ALIAS.IN", "");
    dir.write("ALIAS.OUT", "");
  }
  const std::string& path(AliasKind kind) const { return kind == AliasKind::In ? store.aliasIn : store.aliasOut; }
  void write(AliasKind kind, const std::string& bytes) const { harness::writeFile(path(kind), bytes); }
  std::string read(AliasKind kind) const { return harness::readFile(path(kind)); }
  /// No lock and no work file of either alias file is left.
  void expectNothingLeft(const std::string& what) const {
    for (const char* left : {"ALIAS.IX", "ALIAS.OUX", "ALIAS.TMP", "ALIAS.TMX"})
      EXPECT_FALSE(dir.exists(left)) << what << ": " << left;
    EXPECT_EQ(std::vector<std::string>{}, aliasWorkFiles(store.aliasIn)) << what;
    EXPECT_EQ(std::vector<std::string>{}, aliasWorkFiles(store.aliasOut)) << what;
  }
};

const Caller kPat{"pat.elmore", 10};

// What a reading of the file says of the query; false when it cannot be
// opened or read.
bool readUse(const std::string& path, AliasKind kind, const NameQuery& query, NameUse& use,
             OwnedAliases* owned = nullptr) {
  platform::UniqueFd fd;
  return openAliasFile(path, fd, nullptr) == Status::Ok && scanAliasFile(fd.get(), kind, query, use, owned);
}

// The name is taken in the file it would go into (`ownAliases`: the
// caller's own aliases count) or, without, in the other file.
bool isUsed(const NameUse& use, bool ownAliases) {
  return (ownAliases && use.callerAlias) || use.otherAlias || use.otherUser;
}

// One rewrite of the file at `path`, put in its place when `commit`, else
// abandoned (the file is left as it was). False on any failure.
enum class Put { Commit, Abandon };
bool rewriteFile(const std::string& path, const Rewrite& rewrite, RewriteTally& tally, Put put = Put::Commit) {
  platform::UniqueFd fd;
  if (openAliasFile(path, fd, nullptr) != Status::Ok) return false;
  platform::AtomicFile out;
  if (!out.begin(path, aliasWorkPath(path))) return false;
  if (!rewriteAliasFile(fd.get(), rewrite, out, tally)) return false;
  if (put == Put::Abandon) {
    out.abort();
    return true;
  }
  return out.commit();
}

// The old alias replaced by a new one in one rewrite, as the engine does it.
Rewrite replacement(AliasKind kind, const std::string& owner, const std::string& oldAlias,
                    const std::string& newAlias) {
  return {kind, Drop::CallerAlias, {"", owner, false}, oldAlias, aliasLine(kind, owner, newAlias)};
}

TEST(AliasFileRead, OwnedAliasesInFileOrderUpToTheLimit) {
  Files f;
  const std::string longAlias(120, 'q');
  f.write(AliasKind::In,
          "one,pat.elmore\r\n"
          "other,bob.ray\r\n"
          "two,PAT.ELMORE\n"
          "x,pat.elmorex\r\n" +
              longAlias + ",pat.elmore\r\n"
                          "three,pat.elmore\r\n"
                          "last,pat.elmore");  // no line break
  std::vector<std::string> got;
  ASSERT_EQ(Status::Ok, readCallerAliases(f.store, AliasKind::In, "pat.elmore", 10, got));
  EXPECT_EQ((std::vector<std::string>{"one", "two", longAlias, "three", "last"}), got);
  ASSERT_EQ(Status::Ok, readCallerAliases(f.store, AliasKind::In, "pat.elmore", 2, got));
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), got);
  ASSERT_EQ(Status::Ok, readCallerAliases(f.store, AliasKind::In, "", 10, got));
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(f.dir.exists("ALIAS.IX"));
}

TEST(AliasFileRead, CtrlZEndsTheTextAndMissingFilesAreReported) {
  Files f;
  f.write(AliasKind::Out, "bob,b\r\n\x1apat.elmore,hidden\r\n");
  std::vector<std::string> got;
  ASSERT_EQ(Status::Ok, readCallerAliases(f.store, AliasKind::Out, "pat.elmore", 1, got));
  EXPECT_TRUE(got.empty());
  AliasStore missing = f.store;
  missing.aliasOut = f.dir.file("NONE.OUT");
  EXPECT_EQ(Status::NotFound, readCallerAliases(missing, AliasKind::Out, "pat.elmore", 1, got));
  ASSERT_EQ(0, ::mkdir(f.dir.file("D.IN").c_str(), 0755));
  AliasStore directory = f.store;
  directory.aliasIn = f.dir.file("D.IN");
  EXPECT_EQ(Status::Error, readCallerAliases(directory, AliasKind::In, "p", 1, got));
}

TEST(AliasFileUse, AliasFieldsAndOtherCallersNames) {
  Files f;
  f.write(AliasKind::In, "Taken,bob.ray\r\nmine,pat.elmore\r\nbare\r\n");
  f.write(AliasKind::Out, "bob.ray,Bobby\r\nPAT.ELMORE,mine.out\r\n,nobodys\r\n");
  struct Case {
    AliasKind kind;
    const char* name;
    const char* owner;
    bool callerAlias, otherAlias, otherUser;
  } cases[] = {
      {AliasKind::In, "taken", "pat.elmore", false, true, false},  // another caller's alias
      {AliasKind::In, "TAKEN", "pat.elmore", false, true, false},
      {AliasKind::In, "mine", "pat.elmore", true, false, false},  // the caller's own alias
      {AliasKind::In, "bob.ray", "pat.elmore", false, false, true},  // another caller's default name
      {AliasKind::In, "pat.elmore", "pat.elmore", false, false, false},  // the caller's own default name
      {AliasKind::In, "bare", "pat.elmore", false, true, false},  // a line without comma is nobody's
      {AliasKind::In, "free", "pat.elmore", false, false, false},
      {AliasKind::Out, "bobby", "pat.elmore", false, true, false},
      {AliasKind::Out, "bob.ray", "pat.elmore", false, false, true},
      {AliasKind::Out, "mine.out", "pat.elmore", true, false, false},  // the caller's own, in any case
      {AliasKind::Out, "nobodys", "pat.elmore", false, true, false},  // an empty user field is nobody
      {AliasKind::Out, "free", "pat.elmore", false, false, false},
      {AliasKind::Out, "mine.out", "", false, true, false},  // a caller without a default name owns no line
  };
  for (const Case& c : cases) {
    for (bool ownAliasDecides : {false, true}) {
      NameUse use;
      ASSERT_TRUE(readUse(f.path(c.kind), c.kind, {c.name, c.owner, ownAliasDecides}, use));
      const std::string what = f.path(c.kind) + " " + c.name + " " + c.owner;
      EXPECT_EQ(c.callerAlias, use.callerAlias) << what;
      EXPECT_EQ(c.otherAlias, use.otherAlias) << what;
      EXPECT_EQ(c.otherUser, use.otherUser) << what;
    }
  }
  NameUse use;
  EXPECT_FALSE(readUse(f.dir.file("NONE"), AliasKind::In, {"x", "pat.elmore", true}, use));
  EXPECT_FALSE(f.dir.exists("ALIAS.IX"));
}

// What a case does: the screens' operations, or the engine's replacement
// of one alias by another in one rewrite.
enum class Op { Add, Remove, Replace };

// Runs the operation the screens make for `op` on the caller's file of
// `kind`: an add is addIncoming or, in ALIAS.OUT, replaceOutgoing.
ChangeResult runOp(const Files& f, Op op, AliasKind kind, const std::string& oldAlias, const std::string& newAlias) {
  if (op == Op::Remove) return removeOwn(f.store, kPat, kind, oldAlias);
  if (kind == AliasKind::Out) return replaceOutgoing(f.store, kPat, newAlias);
  return addIncoming(f.store, kPat, newAlias);
}

// One change on a file holding `before`; checks the result and the bytes.
struct ChangeCase {
  const char* what;
  AliasKind kind;
  std::string before;
  Op op;
  const char* oldAlias;
  const char* newAlias;
  Outcome outcome;
  Refusal refusal;
  std::string after;
};

TEST(AliasFileChange, BytesOnDiskAfterEachChange) {
  const Outcome kDone = Outcome::Done, kRefused = Outcome::Refused;
  const Refusal kNone = Refusal::None;
  const ChangeCase cases[] = {
      {"append to an empty file", AliasKind::In, "", Op::Add, "", "new", kDone, kNone, "new,pat.elmore\r\n"},
      {"append keeps existing bytes", AliasKind::In, "a,b\nc,d\r\n", Op::Add, "", "new", kDone, kNone,
       "a,b\nc,d\r\nnew,pat.elmore\r\n"},
      {"append after a missing line break", AliasKind::In, "a,b\r\nc,d", Op::Add, "", "new", kDone, kNone,
       "a,b\r\nc,d\r\nnew,pat.elmore\r\n"},
      {"append before a final Ctrl-Z", AliasKind::In, "a,b\r\n\x1a", Op::Add, "", "new", kDone, kNone,
       "a,b\r\nnew,pat.elmore\r\n\x1a"},
      {"append keeps text after Ctrl-Z", AliasKind::Out, "a,b\x1ajunk,x\r\n", Op::Add, "", "new", kDone, kNone,
       "a,b\r\npat.elmore,new\r\n\x1ajunk,x\r\n"},
      {"taken name changes nothing", AliasKind::In, "NEW,bob\r\nc,d", Op::Add, "", "new", kRefused, Refusal::Used,
       "NEW,bob\r\nc,d"},
      {"another caller's name is taken", AliasKind::Out, "bob.ray,x\r\n", Op::Add, "", "bob.ray", kRefused,
       Refusal::DefaultName, "bob.ray,x\r\n"},
      {"remove ignores case in ALIAS.IN", AliasKind::In,
       "old,pat.elmore\r\nx,y\r\nOLD,PAT.ELMORE\nold,pat.elmorex\r\n", Op::Remove, "old", "", kDone, kNone,
       "x,y\r\nold,pat.elmorex\r\n"},
      {"remove is exact in ALIAS.OUT", AliasKind::Out, "pat.elmore,old\r\npat.elmore,OLD\r\nPAT.ELMORE , old\r\n",
       Op::Remove, "old", "", kDone, kNone, "pat.elmore,OLD\r\n"},
      {"rewrite merges identical neighbours", AliasKind::In,
       "a,b\r\na,b\r\nA,B\r\nc,d\r\nold,pat.elmore\r\nc,d\r\n", Op::Remove, "old", "", kDone, kNone,
       "a,b\r\nc,d\r\nc,d\r\n"},
      {"rewrite keeps odd lines, percent and backslash", AliasKind::Out,
       "no comma here\n  odd , blanks \r\n100%,C:\\PCB\\\r\npat.elmore,old", Op::Remove, "old", "", kDone, kNone,
       "no comma here\r\n  odd , blanks \r\n100%,C:\\PCB\\\r\n"},
      {"rewrite keeps text after Ctrl-Z", AliasKind::Out, "pat.elmore,old\r\na,b\x1atail", Op::Remove, "old", "",
       kDone, kNone, "a,b\r\n\x1atail"},
      {"a removal of what is gone leaves the bytes", AliasKind::In, "a,b\na,b\r\nold,bob\r\n", Op::Remove, "old", "",
       kDone, kNone, "a,b\na,b\r\nold,bob\r\n"},
      {"replace puts the new line last", AliasKind::Out, "pat.elmore,old\r\nbob.ray,b\r\n", Op::Replace, "old",
       "new", kDone, kNone, "bob.ray,b\r\npat.elmore,new\r\n"},
      {"replace before Ctrl-Z", AliasKind::Out, "pat.elmore,old\r\n\x1a", Op::Replace, "old", "new", kDone, kNone,
       "pat.elmore,new\r\n\x1a"},
      {"replace with the current alias is refused", AliasKind::Out, "pat.elmore,old\r\n", Op::Replace, "old",
       "old", kRefused, Refusal::Used, "pat.elmore,old\r\n"},
  };
  for (const ChangeCase& c : cases) {
    Files f;
    f.write(c.kind, c.before);
    const ChangeResult r = runOp(f, c.op, c.kind, c.oldAlias, c.newAlias);
    EXPECT_EQ(c.outcome, r.outcome) << c.what;
    EXPECT_EQ(c.refusal, r.refusal) << c.what;
    EXPECT_EQ(c.after, f.read(c.kind)) << c.what;
    EXPECT_EQ("", f.read(c.kind == AliasKind::In ? AliasKind::Out : AliasKind::In)) << c.what << ": the other file";
    f.expectNothingLeft(c.what);
  }
}

// `n` distinct lines of one caller, its aliases `first` with 0 to n-1 after it.
LineChanges numberedLines(std::size_t n, const std::string& first) {
  LineChanges changes;
  for (std::size_t i = 0; i < n; ++i) changes.add({AliasKind::In, first + std::to_string(i), "pat.elmore"});
  return changes;
}

TEST(LineChangesList, AppendKeepsTheOrderAndTheLimit) {
  struct Case {
    const char* what;
    std::size_t have, added;
    bool addedMany;
    std::size_t listed;
    bool many;
  } cases[] = {
      {"both fit", 3, 2, false, 5, false},
      {"exactly full", kMaxChangedLines - 2, 2, false, kMaxChangedLines, false},
      {"one too many", kMaxChangedLines - 2, 3, false, kMaxChangedLines, true},
      {"the other had too many", 3, 2, true, 5, true},
      {"nothing added", 3, 0, false, 3, false},
  };
  for (const Case& c : cases) {
    LineChanges changes = numberedLines(c.have, "a");
    LineChanges other = numberedLines(c.added, "b");
    other.many = c.addedMany;
    changes.append(other);
    ASSERT_EQ(c.listed, changes.lines.size()) << c.what;
    EXPECT_EQ(c.many, changes.many) << c.what;
    // Its own lines first, then the other's, in their order.
    for (std::size_t i = 0; i < c.listed; ++i)
      EXPECT_EQ(std::string(i < c.have ? "a" : "b").append(std::to_string(i < c.have ? i : i - c.have)),
                changes.lines[i].alias)
          << c.what << ": line " << i;
  }
}

// More lines dropped than a LineChanges lists: the first ones are listed,
// and `many` tells the keepers to read everything again.
TEST(AliasFileChange, ARemovalOfMoreLinesThanListedSaysSo) {
  struct Case {
    const char* what;
    std::size_t linesIn, linesOut;
    bool many;
  } cases[] = {
      {"all in one file, one too many", kMaxChangedLines + 1, 0, true},
      {"all in one file, exactly full", kMaxChangedLines, 0, false},
      {"across both files, one too many", kMaxChangedLines / 2, kMaxChangedLines / 2 + 1, true},
  };
  for (const Case& c : cases) {
    Files f;
    std::string in, out;
    for (std::size_t i = 0; i < c.linesIn; ++i) in += "gone,user" + std::to_string(i) + "\r\n";
    for (std::size_t i = 0; i < c.linesOut; ++i) out += "user" + std::to_string(i) + ",gone\r\n";
    f.write(AliasKind::In, in + "kept,pat.elmore\r\n");
    f.write(AliasKind::Out, out);
    const RemovedEverywhere r = removeEverywhere(f.store, "GONE");
    EXPECT_EQ(Outcome::Done, r.outcome) << c.what;
    EXPECT_EQ(int(c.linesIn), r.removedIn) << c.what;
    EXPECT_EQ(int(c.linesOut), r.removedOut) << c.what;
    EXPECT_EQ(c.many, r.changes.many) << c.what;
    ASSERT_EQ(std::min(c.linesIn + c.linesOut, kMaxChangedLines), r.changes.lines.size()) << c.what;
    // The listed lines are the first ones dropped, ALIAS.IN's first.
    for (std::size_t i = 0; i < r.changes.lines.size(); ++i) {
      const ChangedLine& line = r.changes.lines[i];
      const bool inFile = i < c.linesIn;
      EXPECT_EQ(inFile ? AliasKind::In : AliasKind::Out, line.kind) << c.what << ": line " << i;
      EXPECT_EQ("gone", line.alias) << c.what << ": line " << i;
      EXPECT_EQ("user" + std::to_string(inFile ? i : i - c.linesIn), line.user) << c.what << ": line " << i;
    }
    EXPECT_EQ("kept,pat.elmore\r\n", f.read(AliasKind::In)) << c.what;
    EXPECT_EQ("", f.read(AliasKind::Out)) << c.what;
  }
}

TEST(AliasFileChange, RewriteKeepsThePermissionBits) {
  Files f;
  f.write(AliasKind::In, "old,pat.elmore\r\nx,y\r\n");
  ASSERT_EQ(0, ::chmod(f.store.aliasIn.c_str(), 0640));
  ASSERT_EQ(Outcome::Done, removeOwn(f.store, kPat, AliasKind::In, "old").outcome);
  ASSERT_EQ(Outcome::Done, addIncoming(f.store, kPat, "new").outcome);
  EXPECT_EQ("x,y\r\nnew,pat.elmore\r\n", f.read(AliasKind::In));
  struct stat st;
  ASSERT_EQ(0, ::stat(f.store.aliasIn.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST(AliasFileChange, FailuresLeaveTheFileAsItWas) {
  Files f;
  // A missing alias file is not created behind the gateway's back, and a
  // claim without the other file to judge it by is not made.
  ASSERT_EQ(0, ::unlink(f.store.aliasIn.c_str()));
  EXPECT_EQ(Outcome::ReadFailed, addIncoming(f.store, kPat, "new").outcome);
  EXPECT_FALSE(f.dir.exists("ALIAS.IN"));
  EXPECT_EQ(Outcome::ReadFailed, replaceOutgoing(f.store, kPat, "new").outcome);
  EXPECT_EQ("", f.read(AliasKind::Out));
  // A work file that cannot be made (something else holds its name).
  f.write(AliasKind::In, "old,pat.elmore\r\n");
  ASSERT_EQ(0, ::mkdir(aliasWorkPath(f.store.aliasIn).c_str(), 0755));
  EXPECT_EQ(Outcome::WriteFailed, addIncoming(f.store, kPat, "new").outcome);
  EXPECT_EQ(Outcome::WriteFailed, removeOwn(f.store, kPat, AliasKind::In, "old").outcome);
  EXPECT_EQ("old,pat.elmore\r\n", f.read(AliasKind::In));
  EXPECT_FALSE(f.dir.exists("ALIAS.IX"));
  EXPECT_FALSE(f.dir.exists("ALIAS.OUX"));
  EXPECT_FALSE(f.dir.exists("ALIAS.TMX"));
  // Only the directory in the work file's place is there.
  EXPECT_EQ(std::vector<std::string>{aliasWorkPath(f.store.aliasIn)}, aliasWorkFiles(f.store.aliasIn));
  EXPECT_EQ(std::vector<std::string>{}, aliasWorkFiles(f.store.aliasOut));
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
// give: the model is written from the rules, not from the code. An add is
// the screens' claim (in ALIAS.OUT the replacement of every line of the
// caller's); a removal of an alias the file does not hold leaves the bytes;
// a removal with an add is the engine's replacement in one rewrite.
TEST(AliasFileChange, RandomFilesAgainstAModel) {
  const char* tokens[] = {"a", "b", ",", ", ", "pat.elmore", "PAT.ELMORE", "old", "OLD",
                          " ", "\r", "\n", "\r\n", "\r\n", "\x1a", "%", "\\"};
  std::mt19937 random(20261223);
  Files f;
  for (int round = 0; round < 1500; ++round) {
    std::string before;
    int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) before += tokens[random() % std::size(tokens)];
    const AliasKind kind = random() % 2 ? AliasKind::In : AliasKind::Out;
    const bool remove = random() % 2;
    const bool add = !remove || random() % 2;
    const std::string newLine = aliasLine(kind, "pat.elmore", "new");
    const std::size_t z = before.find('\x1a');
    const std::string text = before.substr(0, z);
    const std::string tail = z == std::string::npos ? "" : before.substr(z);
    // Which of the caller's lines go: with a removal those of "old", with
    // the outgoing claim all of them.
    const bool allOfTheCallers = !remove && kind == AliasKind::Out;
    std::string expected;
    bool anyGone = false;
    std::string previous;
    bool first = true;
    for (const std::string& line : modelLines(before)) {
      bool repeat = !first && (kind == AliasKind::In ? platform::equalsIgnoringCase(line, previous) : line == previous);
      std::string_view alias, user;
      bool owned = splitAliasLine(line, kind, alias, user) && platform::equalsIgnoringCase(user, "pat.elmore");
      bool gone = owned && (allOfTheCallers ||
                            (remove && (kind == AliasKind::In ? platform::equalsIgnoringCase(alias, "old") : alias == "old")));
      anyGone = anyGone || gone;
      if (!repeat && !gone) expected += line + "\r\n";
      previous = line;
      first = false;
    }
    if (add) expected += newLine + "\r\n";
    expected += tail;
    // Nothing to take out: an addition alone copies the bytes, a removal
    // alone leaves them.
    if (!anyGone && !(remove && add))
      expected = add ? text + (text.empty() || text.back() == '\n' ? "" : "\r\n") + newLine + "\r\n" + tail : before;
    f.write(kind, before);
    const std::string trace = "before: " + ::testing::PrintToString(before) + (remove ? " remove" : "") +
                              (add ? " add" : "") + (kind == AliasKind::In ? " in" : " out");
    if (remove && add) {
      RewriteTally tally;
      ASSERT_TRUE(rewriteFile(f.path(kind), replacement(kind, "pat.elmore", "old", "new"), tally)) << trace;
    } else {
      ASSERT_EQ(Outcome::Done, runOp(f, remove ? Op::Remove : Op::Add, kind, "old", "new").outcome) << trace;
    }
    ASSERT_EQ(expected, f.read(kind)) << trace;
  }
}

// What a change says the caller holds afterwards is what a reading of the new
// file finds: random hand-edited files, every operation the screens make,
// limits below and above what the file holds, and the engine's replacement
// with the limits of its tally.
TEST(AliasFileChange, TheOwnersAliasesAfterAChangeAreTheNewFilesOwn) {
  const char* tokens[] = {"a", "new", ",", ", ", "pat.elmore", "PAT.ELMORE", " pat.elmore", "old", "OLD",
                          " ", "\r", "\n", "\r\n", "\r\n", "\x1a", "x,pat.elmore\r\n"};
  std::mt19937 random(20261224);
  Files f;
  int done = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string before;
    const int length = static_cast<int>(random() % 28);
    for (int i = 0; i < length; ++i) before += tokens[random() % std::size(tokens)];
    const AliasKind kind = random() % 2 ? AliasKind::In : AliasKind::Out;
    const std::string oldAlias = random() % 2 ? "old" : "a";
    const std::string newAlias = random() % 4 ? "new" : "fresh";
    int limit = kind == AliasKind::In ? kAliasSlots : 1;
    f.write(kind, before);
    std::vector<std::string> said;
    const char* what = "";
    switch (random() % 4) {
      case 0: {  // the incoming removal, or the outgoing one
        what = "remove";
        ChangeResult r = removeOwn(f.store, kPat, kind, oldAlias);
        if (r.outcome != Outcome::Done) continue;
        said = r.callerAliases;
        break;
      }
      case 1:  // the incoming add, counted against the limit, or the outgoing claim
      case 2: {
        what = "claim";
        const Caller caller{kPat.name, static_cast<int>(random() % 4)};
        ChangeResult r = kind == AliasKind::In ? addIncoming(f.store, caller, newAlias)
                                               : replaceOutgoing(f.store, caller, newAlias);
        if (r.outcome != Outcome::Done) continue;
        said = r.callerAliases;
        break;
      }
      default: {  // the engine's replacement of one alias
        what = "replacement";
        limit = 1 + static_cast<int>(random() % 3);
        RewriteTally tally;
        tally.kept = {limit, {"left from before"}};
        ASSERT_TRUE(rewriteFile(f.path(kind), replacement(kind, kPat.name, oldAlias, newAlias), tally));
        said = tally.kept.aliases;
      }
    }
    ++done;
    std::vector<std::string> reread;
    ASSERT_EQ(Status::Ok, readCallerAliases(f.store, kind, kPat.name, limit, reread));
    ASSERT_EQ(reread, said) << "before: " << ::testing::PrintToString(before)
                            << " after: " << ::testing::PrintToString(f.read(kind)) << " " << what << " limit "
                            << limit;
  }
  EXPECT_GT(done, 1000);
}

// Each process, and each alias file, has a work file of its own beside the
// alias file; the shared one of older versions stays where it was.
TEST(AliasFileChange, WorkFileLiesBesideTheAliasFile) {
  std::string pid = std::to_string(::getpid());
  pid.insert(0, 1, '.');  // not "." + ...: GCC 12 at -O3 warns falsely on that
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

// Decisions made on the files as they are read under the locks, not on
// what the caller was shown: the outgoing alias replaces every line of the
// caller, and an incoming alias past the caller's limit is refused without a
// change.
TEST(AliasFileChange, DecisionsFromTheFileReadUnderTheLock) {
  struct Case {
    const char* what;
    AliasKind kind;
    std::string before;
    int limit;  // the caller's most incoming aliases
    Outcome outcome;
    Refusal refusal;
    std::string after;
  } cases[] = {
      {"set replaces two lines of the caller with one", AliasKind::Out, "pat.elmore,a\r\nx,y\r\nPAT.ELMORE,b\r\n", 0,
       Outcome::Done, Refusal::None, "x,y\r\npat.elmore,new\r\n"},
      {"set with no line of the caller copies the bytes", AliasKind::Out, "x,y\ny,z", 0, Outcome::Done,
       Refusal::None, "x,y\ny,z\r\npat.elmore,new\r\n"},
      {"set keeps the text after Ctrl-Z", AliasKind::Out, "pat.elmore,a\r\n\x1atail", 0, Outcome::Done,
       Refusal::None, "pat.elmore,new\r\n\x1atail"},
      {"set with the name taken by another", AliasKind::Out, "bob.ray,new\r\npat.elmore,a\r\n", 0,
       Outcome::Refused, Refusal::Used, "bob.ray,new\r\npat.elmore,a\r\n"},
      {"below the limit", AliasKind::In, "a,pat.elmore\r\nb,bob.ray\r\n", 2, Outcome::Done, Refusal::None,
       "a,pat.elmore\r\nb,bob.ray\r\nnew,pat.elmore\r\n"},
      {"at the limit", AliasKind::In, "a,pat.elmore\r\nb,bob.ray\r\nc,Pat.Elmore\r\n", 2, Outcome::Refused,
       Refusal::Full, "a,pat.elmore\r\nb,bob.ray\r\nc,Pat.Elmore\r\n"},
      {"past the limit (hand-edited)", AliasKind::In, "a,pat.elmore\r\nc,pat.elmore\r\nd,pat.elmore\r\n", 2,
       Outcome::Refused, Refusal::Full, "a,pat.elmore\r\nc,pat.elmore\r\nd,pat.elmore\r\n"},
      {"a limit of none", AliasKind::In, "b,bob.ray\r\n", 0, Outcome::Refused, Refusal::Full, "b,bob.ray\r\n"},
      {"lines after Ctrl-Z do not count", AliasKind::In, "a,pat.elmore\r\n\x1a" "c,pat.elmore\r\n", 2,
       Outcome::Done, Refusal::None, "a,pat.elmore\r\nnew,pat.elmore\r\n\x1a" "c,pat.elmore\r\n"},
  };
  for (const Case& c : cases) {
    Files f;
    f.write(c.kind, c.before);
    const Caller caller{kPat.name, c.limit};
    const ChangeResult r =
        c.kind == AliasKind::In ? addIncoming(f.store, caller, "new") : replaceOutgoing(f.store, caller, "new");
    EXPECT_EQ(c.outcome, r.outcome) << c.what;
    EXPECT_EQ(c.refusal, r.refusal) << c.what;
    EXPECT_EQ(c.after, f.read(c.kind)) << c.what;
    f.expectNothingLeft(c.what);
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
  ASSERT_EQ(platform::LockResult::Held, platform::lockFile(in, [](int ms) { platform::sleepMs(ms); }));
  EXPECT_EQ(2, sweepOtherWorkFiles(in));
  platform::unlockFile(in);
  EXPECT_EQ((std::vector<std::string>{dir.file("ALIAS.IN.TMP.dir.9"), own}), aliasWorkFiles(in));
  for (const char* kept : {"ALIAS.OUT.TMP.node2.4711", "ALIAS.TMP", "ALIAS.TMX"}) EXPECT_TRUE(dir.exists(kept)) << kept;
  // A change sweeps as well, and its own left-behind work file is made anew.
  dir.write("ALIAS.IN.TMP.node2.4711", "partial");
  dir.write("ALIAS.OUT", "");
  AliasStore store;
  store.aliasIn = in;
  store.aliasOut = dir.file("ALIAS.OUT");
  EXPECT_EQ(Outcome::Done, addIncoming(store, kPat, "new").outcome);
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
          if (rng() % 4 == 0) return randomCase(names[rng() % std::size(names)]);
          std::string other = std::to_string(rng() % 5000);
          other.insert(0, 1, 'n');
          return other;
        };
        bytes += blanks() + field() + blanks() + "," + blanks() + field() + blanks();
      }
      bytes += rng() % 4 ? "\r\n" : "\n";
    }
    if (round % 4 == 3) bytes.insert(bytes.size() / 2 + rng() % 1000, 1, platform::kCtrlZ);
    const AliasKind kind = round % 2 ? AliasKind::Out : AliasKind::In;
    dir.write("ALIAS", bytes);
    const AliasFile file{dir.file("ALIAS"), kind};
    // The file as the one of its kind, beside an empty other one.
    AliasStore store;
    store.aliasIn = kind == AliasKind::In ? file.path : dir.file("ALIAS.IN");
    store.aliasOut = kind == AliasKind::Out ? file.path : dir.file("ALIAS.OUT");
    dir.write(kind == AliasKind::In ? "ALIAS.OUT" : "ALIAS.IN", "");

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
      ASSERT_EQ(Status::Ok, readCallerAliases(store, kind, owner, 1 << 20, got));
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
          NameUse use;
          ASSERT_TRUE(readUse(file.path, kind, {name, owner, ownAliases}, use));
          ASSERT_EQ(judged, isUsed(use, ownAliases))
              << "round " << round << " owner " << owner << " name " << name << " own " << ownAliases;
          if (!ownAliases) continue;
          // A replacement tests the name on its rewrite's own reading.
          RewriteTally tally;
          const Rewrite replace{kind, Drop::CallerLines, {name, owner, true}, "", aliasLine(kind, owner, name)};
          ASSERT_TRUE(rewriteFile(file.path, replace, tally, Put::Abandon));
          ASSERT_EQ(judged, isUsed(tally.use, true)) << "round " << round << " owner " << owner << " name " << name;
          // And so does the outgoing claim, with the name as a caller types
          // it, wherever the name rules let it through.
          const std::string typed = platform::lowered(name);
          if (kind != AliasKind::Out || nameRefusal(typed, false) != Refusal::None) continue;
          const ChangeResult r = replaceOutgoing(store, {owner, -1}, typed);
          ASSERT_EQ(judged ? Outcome::Refused : Outcome::Done, r.outcome)
              << "round " << round << " owner " << owner << " name " << name;
          if (judged) {
            ASSERT_EQ(bytes, dir.read("ALIAS"));
          } else {
            dir.write("ALIAS", bytes);
          }
        }
      }
      // The owned-line count of an addition, with a name no line holds.
      NameUse use;
      OwnedAliases owned{0, {}};
      ASSERT_TRUE(readUse(file.path, kind, {"unheard.of", owner, true}, use, &owned));
      ASSERT_EQ(static_cast<int>(want.size()), use.callerLines) << "round " << round << " owner " << owner;
      if (kind == AliasKind::In) {
        const ChangeResult r = addIncoming(store, {owner, static_cast<int>(want.size())}, "unheard.of");
        ASSERT_EQ(Refusal::Full, r.refusal) << "round " << round << " owner " << owner;
      }
    }
  }
  EXPECT_GT(used, 20) << free;
  EXPECT_GT(free, 20) << used;
}

}  // namespace
