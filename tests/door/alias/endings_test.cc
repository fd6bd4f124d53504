// The fatal file errors: their messages, their exit statuses, and the alias
// files left as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lock_file.h"
#include "tests/support/board.h"
#include "tests/support/caller.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace support;

// ALIAS.IN lines read alias,owner and ALIAS.OUT lines owner,alias. The caller pat.elmore thus
// starts with one incoming alias, "mine", and one outgoing, "old"; bob.ray's lines must survive
// every case.
const std::string kIn = "taken,bob.ray\r\nmine,pat.elmore\r\n";
const std::string kOut = "bob.ray,bobby\r\npat.elmore,old\r\n";

// The first message is a prefix of the second, so finding it once would not tell the two apart.
// notShown does: with ALIAS.IN missing, "Exiting." with its full stop must not appear at all.
TEST(AliasEndings, AnAliasFileMissingAtStart) {
  struct Case {
    const char* missing;
    const char* message;
    const char* notShown;
  } cases[] = {
      {"ALIAS.IN", "There was an error opening one of the alias files, Exiting", "Exiting."},
      {"ALIAS.OUT", "There was an error opening one of the alias files, Exiting.", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.missing);
    Board board;
    board.configure(Line::Local, board.aliasConfig(5));
    board.write("ALIAS.IN", kIn);
    board.write("ALIAS.OUT", kOut);
    ASSERT_EQ(0, ::unlink(board.path(k.missing).c_str()));
    Caller c;
    EXPECT_FALSE(c.startDoor(VELMO_PATH, board)) << "no main screen";
    EXPECT_EQ(0, c.p.wait());
    EXPECT_EQ(1, c.count(k.message)) << c.p.screen().text();
    if (k.notShown) {
      EXPECT_EQ(0, c.count(k.notShown));
    }
    EXPECT_EQ(std::vector<std::string>{}, board.leftovers()) << "lock and work files";
  }
}

// One failure that strikes while the door is running: what breaks, the keys that lead into it, and
// the message, colour and exit status expected.
struct EndingCase {
  const char* name;
  const char* setUp;  // what goes wrong after the start: "gone" or "workdir"
  const char* file;   // the alias file concerned
  std::string menuKey;
  std::vector<Step> steps;
  const char* message;
  int colour;
  int status;
};

// GoogleTest finds this by its name and argument types and prints the case's name in failures,
// instead of a dump of the struct's bytes.
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class AliasEnding : public ::testing::TestWithParam<EndingCase> {};

// The door is brought to the main screen with both files intact, and only then is the fault
// planted, because a file missing at the start would end the run earlier with another message. The
// steps then drive the door into the fault.
TEST_P(AliasEnding, MessageStatusAndFilesUntouched) {
  const EndingCase& e = GetParam();
  Board board;
  board.configure(Line::Local, board.aliasConfig(5));
  board.write("ALIAS.IN", kIn);
  board.write("ALIAS.OUT", kOut);
  Caller c;
  ASSERT_TRUE(c.startDoor(VELMO_PATH, board));
  const bool gone = std::string(e.setUp) == "gone";
  std::string work;
  if (gone) {
    ASSERT_EQ(0, ::unlink(board.path(e.file).c_str()));
  } else {
    // Something that is no file holds the work file's name (this door's:
    // "<file>.TMP.<host>.<pid>"): it cannot be made.
    work = std::string(e.file) + ".TMP." + platform::hostNameInFileNames() + "." + std::to_string(c.p.pid());
    ASSERT_EQ(0, ::mkdir(board.path(work).c_str(), 0755));
  }
  c.send(e.menuKey);
  std::string why;
  ASSERT_TRUE(c.runSteps(e.steps, &why)) << why;
  ASSERT_TRUE(c.waitFor(e.message)) << c.p.screen().text();
  EXPECT_EQ(e.colour, c.colourOf(e.message));
  EXPECT_EQ(e.status, c.p.wait());
  EXPECT_EQ(0, c.count("passed the tests"));
  // Only the file that was unlinked is expected to read as "<missing>"; the other, and both in a
  // "workdir" case, must match their starting bytes exactly.
  const std::string inAfter = gone && std::string(e.file) == "ALIAS.IN" ? "<missing>" : kIn;
  const std::string outAfter = gone && std::string(e.file) == "ALIAS.OUT" ? "<missing>" : kOut;
  EXPECT_EQ(inAfter, board.read("ALIAS.IN")) << "a missing file is not made anew";
  EXPECT_EQ(outAfter, board.read("ALIAS.OUT"));
  // The directory in the work file's place is the test's own.
  const std::vector<std::string> planted = gone ? std::vector<std::string>{} : std::vector<std::string>{work};
  // The planted directory is passed in so that it is not reported as a leftover; in a "gone" case
  // nothing is excused.
  EXPECT_EQ(std::vector<std::string>{}, board.leftovers(planted)) << "lock and work files";
}

// The two messages mark different stages. This one comes from the check whether a name is taken,
// and is expected in red with status 1; the one below comes from the rewrite, in dim red with
// status 0.
const char* kUsedTestFailed = "There was a problem opening the alias file.  Exiting..";
const char* kRewriteFailed = "There was a problem opening a file.  Exiting before causing damage..";

// A claim checks the name before it rewrites, so a missing file stops it at the check, while a
// blocked work file lets "new" through and fails afterwards. A removal has no name to check, so
// even a missing ALIAS.OUT ends in the rewrite message. The "(1-1,Q)" prompt depends on the caller
// owning exactly one line in kIn; adding another would change that text. The case names become
// part of the test names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, AliasEnding,
    ::testing::Values(
        EndingCase{"OutgoingClaimWithoutAliasOut", "gone", "ALIAS.OUT", "b",
                   {{kChange, "y"}, {kPrompt, "new\r"}, {kConfirm, "y"}}, kUsedTestFailed, kRed, 1},
        EndingCase{"IncomingClaimWithoutAliasIn", "gone", "ALIAS.IN", "a",
                   {{kMenu, "a"}, {kPrompt, "new\r"}, {kConfirm, "y"}}, kUsedTestFailed, kRed, 1},
        // The other file is read too, for other callers' names.
        EndingCase{"IncomingClaimWithoutAliasOut", "gone", "ALIAS.OUT", "a",
                   {{kMenu, "a"}, {kPrompt, "new\r"}, {kConfirm, "y"}}, kUsedTestFailed, kRed, 1},
        EndingCase{"OutgoingRemovalWithoutAliasOut", "gone", "ALIAS.OUT", "b", {{kChange, "r"}},
                   kRewriteFailed, kRedDim, 0},
        EndingCase{"OutgoingRemovalWithoutWorkFile", "workdir", "ALIAS.OUT", "b", {{kChange, "r"}},
                   kRewriteFailed, kRedDim, 0},
        EndingCase{"OutgoingReplacementWithoutWorkFile", "workdir", "ALIAS.OUT", "b",
                   {{kChange, "y"}, {kPrompt, "new\r"}, {kConfirm, "y"}}, kRewriteFailed, kRedDim, 0},
        EndingCase{"IncomingAddWithoutWorkFile", "workdir", "ALIAS.IN", "a",
                   {{kMenu, "a"}, {kPrompt, "new\r"}, {kConfirm, "y"}}, kRewriteFailed, kRedDim, 0},
        EndingCase{"IncomingRemovalWithoutWorkFile", "workdir", "ALIAS.IN", "a",
                   {{kMenu, "r"}, {"(1-1,Q)? -> ", "1"}, {"(Y/N)? ", "y"}}, kRewriteFailed, kRedDim,
                   0}),
    [](const ::testing::TestParamInfo<EndingCase>& i) { return std::string(i.param.name); });

}  // namespace
