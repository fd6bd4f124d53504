// Hostile files and conditions, each with what the caller or the sysop must be
// told (or the fallback that must hold) and the alias files checked after.
// Where a case needs one, the door runs as one ordinary user and the files are
// made by another, who may write the shared alias directory as the gateway
// and the other nodes' users may on a board (docs/security.md).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tests/stress/board.h"
#include "tests/stress/worker.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

namespace {

using stress::Board;

enum class Action {
  AddFresh,        ///< add the incoming alias "fresh", then quit
  NoiseThenAdd,    ///< line noise and telnet garbage at every prompt, then the same add
  RemoveFirst,     ///< remove the caller's first incoming alias, then quit
  Start,           ///< only start: the door must end on its own
};

// The door's user and the attacker's: two ordinary users of the board.
constexpr int kDoorUid = 65534, kAttackerUid = 65533;

struct HostileCase {
  const char* name;
  std::function<bool(Board&)> make;  ///< false: the condition cannot be made here (skipped)
  Action action;
  const char* told;                  ///< what the caller (or standard error) shows
  int status;                        ///< the door's exit status
  bool asNobody = false;             ///< run as an unprivileged user (mode bits then count)
  const std::string* aliasInAfter = nullptr;  ///< ALIAS.IN afterwards; null: unchanged
  /// `make` runs as the attacker, another ordinary user, and the door as
  /// kDoorUid (where the tests run as root; else the case is skipped).
  bool byAttacker = false;
  int modeAfter = -1;          ///< ALIAS.IN's permission bits afterwards; -1: not looked at
  bool flatMemory = false;     ///< the door's peak memory is looked at
  const char* finding = nullptr;  ///< what velmoset --check must report first, if anything
  bool expectedOnDisk = false;    ///< `make` wrote ALIAS.IN's bytes afterwards to EXPECTED.IN
  std::vector<std::string> kept = {};  ///< the attacker's names left in the alias directory
  const char* logged = nullptr;        ///< what the door's log must say, if anything
};

// The peak memory a door may use, whatever the files hold: its buffers are
// a few hundred KiB; a line held whole would be hundreds of MiB here.
// The sanitizers' own shadow memory comes on top.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kFlatMemoryKiB = 64 * 1024;
#else
constexpr long kFlatMemoryKiB = 8 * 1024;
#endif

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

// Runs `make` as the attacker, in a child process of that user's own.
bool asAttacker(Board& b, const std::function<bool(Board&)>& make) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kAttackerUid) != 0 || ::setuid(kAttackerUid) != 0) ::_exit(2);
    ::umask(022);
    ::_exit(make(b) ? 0 : 1);
  }
  int st = 0;
  return ::waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// A file's bytes, or what stands there instead, never opened when it is not
// a regular file (a FIFO would hang the test), never read whole when large.
std::string contentOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "<missing>";
  if (S_ISLNK(st.st_mode)) {
    char to[512];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    return "<link to " + std::string(to, n > 0 ? static_cast<std::size_t>(n) : 0) + ">";
  }
  if (S_ISFIFO(st.st_mode)) return "<fifo>";
  if (!S_ISREG(st.st_mode)) return "<not a file>";
  if (st.st_size <= 4 * 1024 * 1024) return harness::readFile(path);
  // A large file by its size and a hash of its bytes, read in pieces.
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 20);
  std::uint64_t hash = 1469598103934665603ull;
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    for (std::streamsize i = 0; i < in.gcount(); ++i) hash = (hash ^ static_cast<unsigned char>(buf[i])) * 1099511628211ull;
  // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, a false
  // positive) on a literal added in front of a temporary string.
  std::string shown = "<";
  shown.append(std::to_string(st.st_size)).append(" bytes, hash ").append(std::to_string(hash)).append(">");
  return shown;
}

// A sparse file: `head`, then `zeros` zero bytes (no line feed among them:
// one line, as endless input from a device would be), then `tail`.
bool writeSparse(const std::string& path, const std::string& head, long zeros, const std::string& tail) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                  ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size()) + zeros) ==
                      static_cast<ssize_t>(tail.size());
  return ::close(fd) == 0 && ok;
}

// The door's peak resident memory so far, in KiB (-1 when it cannot be read).
long peakMemoryKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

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
  if (c.byAttacker && ::getuid() != 0) GTEST_SKIP() << "two users are needed: run as root";
  Board board(1, stress::Medium::Tmpfs);
  Unmount unmount;  // declared after the board: runs first
  harness::writeFile(board.aliasIn(), "bob,caller.01\r\nann,other.user\r\n");
  const bool twoUsers = (c.asNobody || c.byAttacker) && ::getuid() == 0;
  if (twoUsers) {
    // As a board shares them: the alias directory writable by the gateway
    // and every node's user, the node's directory by its door.
    ::chmod(board.root().c_str(), 0755);
    ::chmod(board.nodeDir(1).c_str(), 0777);
    if (std::string(c.name) != "ReadOnlyAliasDirectory") ::chmod(board.aliasDir().c_str(), 0777);
  }
  const std::string logPath = board.nodeDir(1) + "/door.log";
  if (c.logged) {
    std::ofstream(board.nodeDir(1) + "/velmo.cfg", std::ios::app) << "LogFileName         door.log\r\n";
  }
  if (!(c.byAttacker ? asAttacker(board, c.make) : c.make(board))) GTEST_SKIP() << "cannot make this condition here";
  if (twoUsers && !gMounted.empty()) ::chmod(board.aliasDir().c_str(), 0777);
  const std::string inBefore = contentOf(board.aliasIn());
  const std::string outBefore = contentOf(board.aliasOut());
  const std::string inExpected = c.expectedOnDisk ? contentOf(board.root() + "/EXPECTED.IN")
                                 : c.aliasInAfter ? *c.aliasInAfter
                                                  : inBefore;

  harness::RunOptions o;
  o.argv = {VELMO, "velmo.cfg"};
  o.cwd = board.nodeDir(1);
  o.pipes = true;
  o.env.push_back({"VELMORA_TEST_SECOND_MS", "20"});
  if (twoUsers) o.uid = kDoorUid;

  if (c.finding) {
    // The sysop's check sees the same condition first, and names it without
    // hanging, aborting or printing the file's raw bytes.
    harness::RunOptions co = o;
    co.argv = {VELMOSET, "--check", "velmo.cfg"};
    harness::Process check;
    ASSERT_TRUE(check.start(co));
    EXPECT_EQ(check.wait(15000), 1) << check.output() << check.errors();
    EXPECT_NE(check.output().find(c.finding), std::string::npos) << check.output();
    for (char ch : check.output()) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << static_cast<int>(ch);
  }

  harness::Process door;
  ASSERT_TRUE(door.start(o));
  long peakKiB = -1;
  if (c.action == Action::AddFresh || c.action == Action::NoiseThenAdd) {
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
      peakKiB = peakMemoryKiB(door.pid());
      step(support::kContinue, "\r");
      step(support::kMenu, "Q");
      step(support::kMain, "Q");
    }
  } else if (c.action == Action::RemoveFirst) {
    ASSERT_TRUE(waitOut(door, support::kMain)) << support::plainText(door.output());
    door.send("A");
    ASSERT_TRUE(waitOut(door, support::kMenu)) << support::plainText(door.output());
    door.send("R");
    ASSERT_TRUE(waitOut(door, "Remove which entry")) << support::plainText(door.output());
    door.send("1");
    ASSERT_TRUE(waitOut(door, "(Y/N)? ")) << support::plainText(door.output());
    EXPECT_NE(door.output().find(c.told), std::string::npos) << support::plainText(door.output());
    door.send("Y");
    // Back on the main screen once the change is on disk.
    ASSERT_TRUE(door.waitFor([&] { return support::countOf(door.output(), support::kMain) >= 2; }, 15000))
        << support::plainText(door.output()) << door.errors();
    peakKiB = peakMemoryKiB(door.pid());
    door.send("Q");
  } else {
    EXPECT_TRUE(waitOut(door, c.told)) << support::plainText(door.output()) << door.errors();
  }
  EXPECT_EQ(door.wait(15000), c.status) << door.errors();
  if (c.logged) {
    const std::string log = harness::readFile(logPath);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
  if (c.flatMemory) {
    RecordProperty("peakMemoryKiB", static_cast<int>(peakKiB));
    EXPECT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, kFlatMemoryKiB) << "the door's peak memory";
  }
  const std::string inAfter = contentOf(board.aliasIn());
  EXPECT_TRUE(inAfter == inExpected)
      << "ALIAS.IN is now: " << ::testing::PrintToString(inAfter.substr(inAfter.size() > 200 ? inAfter.size() - 200 : 0));
  if (c.aliasInAfter == nullptr && !c.expectedOnDisk) {
    EXPECT_TRUE(contentOf(board.aliasOut()) == outBefore);
  }
  if (c.modeAfter >= 0) {
    struct stat st;
    ASSERT_EQ(0, ::lstat(board.aliasIn().c_str(), &st));
    EXPECT_EQ(c.modeAfter, static_cast<int>(st.st_mode & 07777)) << std::oct << (st.st_mode & 07777);
    if (twoUsers) {
      EXPECT_EQ(static_cast<uid_t>(kDoorUid), st.st_uid);
    }
  }
  // The filler of a full file system is the test's own; so are the
  // attacker's names.
  std::vector<std::string> kept = c.kept;
  kept.push_back("filler");
  EXPECT_EQ(support::leftovers(board.aliasDir(), kept), std::vector<std::string>{});
  std::vector<std::string> keptInNode = c.kept;
  if (c.logged) keptInNode.push_back("door.log");
  EXPECT_EQ(support::leftovers(board.nodeDir(1), keptInNode), std::vector<std::string>{});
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
// A program put in ALIAS.IN's place, with the lines the board needs after it.
const std::string kProgram = std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + "\r\nbob,caller.01\r\nann,other.user\r\n";
const std::string kProgramAfter = kProgram + kOwn;
// Another caller's line ends in a bare CR inside the line the removal keeps.
const std::string kBareCr = "old,caller.01\r\nbob,caller.01\rann,other.user\r\n";
const std::string kBareCrAfter = "bob,caller.01\rann,other.user\r\n";
// A line of 200 MB: never held, passed through byte for byte.
constexpr long kHugeLine = 200L * 1024 * 1024;
const std::string kHugeHead = "old,caller.01\r\nbob,caller.01\r\n";
const std::string kHugeTail = "\r\nann,other.user\r\n";

// The attacker replaces ALIAS.IN by a file of their own (a rename, as the
// directory allows), or puts something else in a file's place.
bool replaceIn(Board& b, const std::string& bytes, mode_t mode) {
  const std::string mine = b.aliasDir() + "/mine";
  harness::writeFile(mine, bytes);
  return ::chmod(mine.c_str(), mode) == 0 && ::rename(mine.c_str(), b.aliasIn().c_str()) == 0;
}
bool fifoAt(const std::string& path) {
  ::unlink(path.c_str());
  return ::mkfifo(path.c_str(), 0666) == 0;
}
bool linkAt(const std::string& path, const std::string& to) {
  ::unlink(path.c_str());
  return ::symlink(to.c_str(), path.c_str()) == 0;
}
std::string trashCan(Board& b) { return b.nodeDir(1) + "/TRASH.CAN"; }
const char* const kLockTakeOver = "ALIAS.IX.new";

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
                    false, &kPlainAfter},
        // Another user's set-uid program as ALIAS.IN: the door's new file
        // takes only its read and write bits, never a set-id or execute bit.
        HostileCase{"SetUidProgramAsAliasFile", [](Board& b) { return replaceIn(b, kProgram, 04755); },
                    Action::AddFresh, kPassed, 0, true, &kProgramAfter, true, 0644},
        HostileCase{"SetGidGroupWritableAliasFile", [](Board& b) { return replaceIn(b, kProgram, 02775); },
                    Action::AddFresh, kPassed, 0, true, &kProgramAfter, true, 0664},
        // Special files where the door's files belong: refused at once,
        // never waited on.
        HostileCase{"FifoAsAliasFile", [](Board& b) { return fifoAt(b.aliasIn()); }, Action::Start, kOpenError, 0,
                    true, nullptr, true, -1, false, "ALIAS.IN: not a regular file (a FIFO)"},
        HostileCase{"DeviceLinkedAsAliasFile", [](Board& b) { return linkAt(b.aliasIn(), "/dev/zero"); },
                    Action::Start, kOpenError, 0, true, nullptr, true, -1, false,
                    "ALIAS.IN: not a regular file (a symbolic link to something that is not a file)"},
        HostileCase{"LinkToAFileAsAliasFile",
                    [](Board& b) {
                      harness::writeFile(b.aliasDir() + "/elsewhere", "bob,caller.01\r\n");
                      return linkAt(b.aliasIn(), "elsewhere");
                    },
                    Action::Start, kOpenError, 0, true, nullptr, true, -1, false,
                    "ALIAS.IN: not a regular file (a symbolic link to a file)", false, {"elsewhere"}},
        HostileCase{"FifoAtTheLockTakeOverName",
                    [](Board& b) {
                      // A lock left by a door killed mid-change: its line names
                      // a process of this machine that is gone, and no kernel
                      // lock holds it. Beside it a FIFO under the name older
                      // doors took locks over with.
                      char host[256] = {};
                      ::gethostname(host, sizeof host - 1);
                      const std::string lock = b.aliasDir() + "/ALIAS.IX";
                      harness::writeFile(lock, "velmo 999999@" + std::string(host) + "\r\n");
                      // Left a minute ago. Another user's lock file, which the
                      // door may not lock, is judged by its age alone.
                      const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
                      if (::utimensat(AT_FDCWD, lock.c_str(), old, 0) != 0) return false;
                      return fifoAt(b.aliasDir() + "/" + kLockTakeOver);
                    },
                    Action::AddFresh, kPassed, 0, true, &kPlainAfter, true, -1, false,
                    "ALIAS.IX.new: not a regular file (a FIFO)", false, {kLockTakeOver}},
        // Something that is no lock file under a lock's name: the door makes
        // its change without that lock (it cannot be a node's) and says so to
        // the sysop; it never refuses every change for it.
        HostileCase{"DirectoryAtTheLockName",
                    [](Board& b) { return ::mkdir((b.aliasDir() + "/ALIAS.IX").c_str(), 0755) == 0; },
                    Action::AddFresh, kPassed, 0, true, &kPlainAfter, true, -1, false,
                    "ALIAS.IX: not a regular file (a directory)", false, {"ALIAS.IX"}},
        HostileCase{"FifoAtTheLockName", [](Board& b) { return fifoAt(b.aliasDir() + "/ALIAS.IX"); },
                    Action::AddFresh, kPassed, 0, true, &kPlainAfter, true, -1, false,
                    "ALIAS.IX: not a regular file (a FIFO)", false, {"ALIAS.IX"}},
        HostileCase{"DanglingLinkAtTheLockName",
                    [](Board& b) { return linkAt(b.aliasDir() + "/ALIAS.IX", b.aliasDir() + "/nowhere"); },
                    Action::AddFresh, kPassed, 0, true, &kPlainAfter, true, -1, false,
                    "ALIAS.IX: not a regular file", false, {"ALIAS.IX"}},
        HostileCase{"FifoAtAWorkFileName",
                    [](Board& b) { return fifoAt(b.aliasDir() + "/ALIAS.IN.TMP.node9.4711"); }, Action::AddFresh,
                    kPassed, 0, true, &kPlainAfter, true, -1, false,
                    "ALIAS.IN.TMP.node9.4711: not a regular file (a FIFO)", false, {"ALIAS.IN.TMP.node9.4711"}},
        // The door's own directory is the sysop's: a link there is followed,
        // but what is not a file counts as no file.
        HostileCase{"FifoAsTrashCan", [](Board& b) { return fifoAt(trashCan(b)); }, Action::AddFresh, kPassed, 0,
                    true, &kPlainAfter, false, -1, false, "TRASH.CAN: not a regular file (a FIFO)", false, {},
                    "TRASH.CAN: not a regular file, taken as empty"},
        HostileCase{"DeviceLinkedAsTrashCan", [](Board& b) { return linkAt(trashCan(b), "/dev/zero"); },
                    Action::AddFresh, kPassed, 0, true, &kPlainAfter, false, -1, true,
                    "TRASH.CAN: not a regular file (a symbolic link to something that is not a file)", false, {},
                    "TRASH.CAN: not a regular file, taken as empty"},
        HostileCase{"FifoAsExplanationScreen",
                    [](Board& b) { return fifoAt(b.nodeDir(1) + "/IN.ASC") && fifoAt(b.nodeDir(1) + "/IN.ANS"); },
                    Action::AddFresh, kPassed, 0, true, &kPlainAfter, false, -1, false, nullptr, false,
                    {"IN.ASC", "IN.ANS"}, ": not a regular file, not shown"},
        // A removal keeps another caller's line byte for byte, bare CR and all.
        HostileCase{"RemovalKeepsALineWithABareCr", [](Board& b) { return writeIn(b, kBareCr); }, Action::RemoveFirst,
                    "old", 0, true, &kBareCrAfter},
        // Endless input in a regular file: one line of 200 MB, never held,
        // passed through unchanged, the door's memory flat.
        HostileCase{"TwoHundredMegabyteLineRemoval",
                    [](Board& b) {
                      return writeSparse(b.aliasIn(), kHugeHead, kHugeLine, kHugeTail) &&
                             writeSparse(b.root() + "/EXPECTED.IN", "bob,caller.01\r\n", kHugeLine, kHugeTail);
                    },
                    Action::RemoveFirst, "old", 0, true, nullptr, false, -1, true, "longer than 65536 bytes", true},
        HostileCase{"TwoHundredMegabyteLineAdd",
                    [](Board& b) {
                      return writeSparse(b.aliasIn(), "bob,caller.01\r\n", kHugeLine, kHugeTail) &&
                             writeSparse(b.root() + "/EXPECTED.IN", "bob,caller.01\r\n", kHugeLine, kHugeTail + kOwn);
                    },
                    Action::AddFresh, kPassed, 0, true, nullptr, false, -1, true, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
