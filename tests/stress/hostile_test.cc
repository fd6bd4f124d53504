// Hostile files and conditions, each with what the caller or the sysop must be
// told (or the fallback that must hold) and the alias files checked after.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/stress/board.h"
#include "tests/stress/worker.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

namespace {

using stress::Board;

enum class Action {
  AddFresh,        ///< add the incoming alias "fresh", then quit
  NoiseThenAdd,    ///< line noise and telnet garbage at every prompt, then the same add
  Start,           ///< only start: the door must end on its own
};

struct HostileCase {
  const char* name;
  std::function<bool(Board&)> make;  ///< false: the condition cannot be made here (skipped)
  Action action;
  const char* told;                  ///< what the caller (or standard error) shows
  int status;                        ///< the door's exit status
  bool asNobody = false;             ///< run as an unprivileged user (mode bits then count)
  const std::string* aliasInAfter = nullptr;  ///< ALIAS.IN afterwards; null: unchanged
};

const std::string kOwn = "fresh,caller.01\r\n";
const std::string kMegabyteLine = std::string(1 << 20, 'x');

bool writeIn(Board& b, const std::string& bytes) {
  harness::writeFile(b.aliasIn(), bytes);
  return true;
}

// Bytes a caller's line or a confused terminal sends: telnet negotiation,
// escape sequences, NUL, 8-bit bytes; no letter that is a menu key.
const std::string kNoise = std::string("\xff\xfb\x01\xff\xfd\x03\xff\xfa\x18\x00VT100\xff\xf0", 17) +
                           std::string("\x1b[1;5C\x1bOP\x00\x80\xfe\xff\xff\x1b[200~\x07\x08\x7f ~%d%%`@", 31);

// A 64 KiB tmpfs mounted on the alias directory and filled up, where
// mounting is allowed. The mount is undone before the board is removed.
std::string gMounted;
bool fillSmallFileSystem(Board& b, const std::string& content) {
  if (::mount("tmpfs", b.aliasDir().c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  gMounted = b.aliasDir();
  ::chmod(b.aliasDir().c_str(), 0777);
  harness::writeFile(b.aliasIn(), content);
  harness::writeFile(b.aliasOut(), "");
  // What is left is less than the work file needs.
  harness::writeFile(b.aliasDir() + "/filler", std::string(64 * 1024 - 2 * content.size() + 4096, 'f'));
  return stress::fileSize(b.aliasIn()) == static_cast<long>(content.size());
}

const std::string kSmall = "bob,caller.01\r\n" + std::string(20000, 'a') + ",other.user\r\n";

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class Hostile : public ::testing::TestWithParam<HostileCase> {};

// Undoes the small file system's mount before the board's directory goes.
struct Unmount {
  ~Unmount() {
    if (!gMounted.empty()) ::umount2(gMounted.c_str(), MNT_DETACH);
    gMounted.clear();
  }
};

bool waitOut(harness::Process& p, const std::string& text, int ms = 15000) {
  return p.waitFor([&] { return p.output().find(text) != std::string::npos || p.errors().find(text) != std::string::npos; }, ms);
}

TEST_P(Hostile, ToldClearlyAndNoLineLost) {
  const HostileCase& c = GetParam();
  Board board(1, stress::Medium::Tmpfs);
  Unmount unmount;  // declared after the board: runs first
  harness::writeFile(board.aliasIn(), "bob,caller.01\r\nann,other.user\r\n");
  if (!c.make(board)) GTEST_SKIP() << "cannot make this condition here";
  const std::string inBefore = harness::readFile(board.aliasIn());
  const std::string outBefore = harness::readFile(board.aliasOut());

  harness::RunOptions o;
  o.argv = {VELMO_FAST, "velmo.cfg"};
  o.cwd = board.nodeDir(1);
  o.pipes = true;
  o.env.push_back({"VELMORA_TEST_SECOND_MS", "20"});
  if (c.asNobody && ::getuid() == 0) {
    o.uid = 65534;
    ::chmod(board.root().c_str(), 0755);
    ::chmod(board.nodeDir(1).c_str(), 0777);
    if (gMounted.empty() && std::string(c.name) != "ReadOnlyAliasDirectory") ::chmod(board.aliasDir().c_str(), 0777);
  }
  harness::Process door;
  ASSERT_TRUE(door.start(o));
  if (c.action != Action::Start) {
    const bool noise = c.action == Action::NoiseThenAdd;
    auto step = [&](const std::string& prompt, const std::string& keys) {
      ASSERT_TRUE(waitOut(door, prompt)) << "no \"" << prompt << "\": " << support::plainText(door.output());
      // Noise where the door waits for a single key; a typed line would keep it.
      if (noise && keys.size() == 1) door.send(kNoise);
      door.send(keys);
    };
    step(support::kMain, "A");
    step(support::kMenu, "A");
    step(support::kPrompt, "fresh\r");
    step(support::kConfirm, "Y");
    ASSERT_TRUE(waitOut(door, c.told)) << support::plainText(door.output()) << door.errors();
    if (c.status == 0 && std::string(c.told).find("passed") != std::string::npos) {
      step(support::kContinue, "\r");
      step(support::kMenu, "Q");
      step(support::kMain, "Q");
    }
  } else {
    EXPECT_TRUE(waitOut(door, c.told)) << support::plainText(door.output()) << door.errors();
  }
  EXPECT_EQ(door.wait(15000), c.status) << door.errors();
  const std::string inAfter = harness::readFile(board.aliasIn());
  EXPECT_TRUE(inAfter == (c.aliasInAfter ? *c.aliasInAfter : inBefore))
      << "ALIAS.IN is now: " << ::testing::PrintToString(inAfter.substr(inAfter.size() > 200 ? inAfter.size() - 200 : 0));
  if (c.aliasInAfter == nullptr) {
    EXPECT_TRUE(harness::readFile(board.aliasOut()) == outBefore);
  }
  // The filler of a full file system is the test's own.
  EXPECT_EQ(support::leftovers(board.aliasDir(), {"filler"}), std::vector<std::string>{});
  EXPECT_EQ(support::leftovers(board.nodeDir(1)), std::vector<std::string>{});
}

const char* const kPassed = "fresh passed the tests, adding it to your list.";
const char* const kOpenError = "There was an error opening one of the alias files, Exiting";
const char* const kWriteError = "There was a problem opening a file.  Exiting before causing damage..";

// Contents kept alive for the table's pointers.
const std::string kNul = std::string("b\0b,other.user\r\nmi\0ne,caller.01\r\n", 33);
const std::string kNulAfter = kNul + kOwn;
const std::string kLong = "bob,caller.01\r\n" + kMegabyteLine + ",other.user\r\n";
const std::string kLongAfter = kLong + kOwn;
const std::string kCtrlZ = "bob,caller.01\r\n\x1ahidden,caller.01\r\n";
const std::string kCtrlZAfter = "bob,caller.01\r\n" + kOwn + "\x1ahidden,caller.01\r\n";
const std::string kCrOnly = "bob,caller.01\rann,other.user\r";
const std::string kCrOnlyAfter = kCrOnly + "\r\n" + kOwn;
const std::string kLfOnly = "bob,caller.01\nann,other.user";
const std::string kLfOnlyAfter = kLfOnly + "\r\n" + kOwn;
const std::string kEightBit = "\xe9t\xe9,caller.01\r\n\x80\xff,other.user\r\n";
const std::string kEightBitAfter = kEightBit + kOwn;
const std::string kPlainAfter = "bob,caller.01\r\nann,other.user\r\n" + kOwn;

INSTANTIATE_TEST_SUITE_P(
    Files, Hostile,
    ::testing::Values(
        HostileCase{"NulBytes", [](Board& b) { return writeIn(b, kNul); }, Action::AddFresh, kPassed, 0, false,
                    &kNulAfter},
        HostileCase{"MegabyteLine", [](Board& b) { return writeIn(b, kLong); }, Action::AddFresh, kPassed, 0, false,
                    &kLongAfter},
        HostileCase{"CtrlZInTheMiddle", [](Board& b) { return writeIn(b, kCtrlZ); }, Action::AddFresh, kPassed, 0,
                    false, &kCtrlZAfter},
        HostileCase{"CrOnlyLineEnds", [](Board& b) { return writeIn(b, kCrOnly); }, Action::AddFresh, kPassed, 0,
                    false, &kCrOnlyAfter},
        HostileCase{"LfOnlyLineEnds", [](Board& b) { return writeIn(b, kLfOnly); }, Action::AddFresh, kPassed, 0,
                    false, &kLfOnlyAfter},
        HostileCase{"EightBitBytes", [](Board& b) { return writeIn(b, kEightBit); }, Action::AddFresh, kPassed, 0,
                    false, &kEightBitAfter},
        HostileCase{"MissingAliasFile", [](Board& b) { return ::unlink(b.aliasIn().c_str()) == 0; }, Action::Start,
                    kOpenError, 0},
        HostileCase{"UnreadableAliasFile", [](Board& b) { return ::chmod(b.aliasIn().c_str(), 0) == 0; },
                    Action::Start, kOpenError, 0, true},
        HostileCase{"DirectoryForAliasFile",
                    [](Board& b) { return ::unlink(b.aliasIn().c_str()) == 0 && ::mkdir(b.aliasIn().c_str(), 0755) == 0; },
                    Action::Start, kOpenError, 0},
        HostileCase{"ReadOnlyAliasDirectory", [](Board& b) { return ::chmod(b.aliasDir().c_str(), 0555) == 0; },
                    Action::AddFresh, kWriteError, 0, true},
        HostileCase{"FullFileSystem", [](Board& b) { return fillSmallFileSystem(b, kSmall); }, Action::AddFresh,
                    kWriteError, 0},
        HostileCase{"DropFileWithMissingLines",
                    [](Board& b) {
                      harness::writeFile(b.nodeDir(1) + "/DOOR.SYS", "COM1:\r\n38400\r\n8\r\n1\r\n");
                      return true;
                    },
                    Action::Start, "gives no caller name", 10},
        HostileCase{"GarbledConfiguration",
                    [](Board& b) {
                      harness::writeFile(b.nodeDir(1) + "/velmo.cfg",
                                         std::string("BBSDir ", 7) + b.nodeDir(1) + "/\r\nDom\0ain x\r\n\x1a" +
                                             "UUPath " + b.aliasDir() + "/\r\n");
                      return true;
                    },
                    Action::Start, "not found or not complete!! Exiting.", 0},
        HostileCase{"LineNoiseAndTelnetGarbage", [](Board&) { return true; }, Action::NoiseThenAdd, kPassed, 0,
                    false, &kPlainAfter}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
