// The kit end to end: a small door (kit_demo) run as a board runs it, on a
// pseudo-terminal, on pipes or on a socket.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "kit/session/kit_log.h"
#include "kit/settings.h"
#include "tests/harness/process.h"
#include "tests/harness/vterm_screen.h"

namespace {

using harness::Process;
using harness::RunOptions;
using harness::TempDir;

RunOptions demo(std::vector<std::string> args, bool pipes) {
  RunOptions o;
  o.argv = {KIT_DEMO};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.pipes = pipes;
  return o;
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// "YYYY-MM-DD HH:MM:SS  ": digits where the pattern has 9.
bool isStamp(std::string_view text) {
  const std::string_view pattern = "9999-99-99 99:99:99  ";
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
      return false;
  return true;
}


// What the demo's screen must look like on a colour terminal.
void expectDemoScreen(const harness::VtScreen& s) {
  EXPECT_EQ("VELMORA demo", s.row(0));
  EXPECT_EQ("Pat `red` Elmore on 42", s.row(1));
  EXPECT_EQ("blink", s.row(2));
  EXPECT_EQ("                   here@x.org", s.row(9));
  EXPECT_EQ("Choose A, B or Q:", s.row(10));
  struct Cell {
    int row, col, attr;
  } cells[] = {
      {0, 0, 0x1f},  {0, 6, 0x1f}, {0, 8, 0x07},  // bright white on blue, then grey
      {1, 0, 0x06},  {1, 4, 0x06},                // yellow alone is brown; the name's backquotes print
      {1, 17, 0x0c}, {1, 20, 0x32}, {1, 21, 0x32},  // bright red, then green on cyan
      {2, 0, 0x9e},  {2, 4, 0x9e},                // set colour 0x9e: blinking bright yellow on blue
      {9, 19, 0x0b}, {9, 28, 0x0b},               // bright cyan, "@" printed as it is
      {10, 0, 0x07},
  };
  for (const auto& c : cells)
    EXPECT_EQ(c.attr, s.cell(c.row, c.col).attr()) << "row " << c.row << " col " << c.col;
  EXPECT_EQ(10, s.cursorRow());
  EXPECT_EQ(18, s.cursorCol());
}

// AVATAR to ANSI, written independently of the kit's writers, so that the
// screen test can render what an AVATAR caller sees.
std::string avatarToAnsi(std::string_view in) {
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    unsigned char c = in[i];
    if (c == 0x0c) {
      out += "\x1b[0;36;40m\x1b[2J\x1b[H";
    } else if (c == 0x16 && i + 2 < in.size() && in[i + 1] == 0x01) {
      int a = static_cast<unsigned char>(in[i + 2]);
      out += "\x1b[0;" + std::string(a & 8 ? "1;" : "") + std::to_string(30 + ansi[a & 7]) + ";" +
             std::to_string(40 + ansi[(a >> 4) & 7]) + "m";
      i += 2;
    } else if (c == 0x16 && i + 1 < in.size() && in[i + 1] == 0x02) {
      out += "\x1b[5m";
      i += 1;
    } else if (c == 0x16 && i + 3 < in.size() && in[i + 1] == 0x08) {
      out += "\x1b[" + std::to_string(static_cast<unsigned char>(in[i + 2])) + ";" +
             std::to_string(static_cast<unsigned char>(in[i + 3])) + "H";
      i += 3;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

TEST(KitScreen, AnsiCallerSeesColoursAtTheirCells) {
  Process p;
  ASSERT_TRUE(p.start(demo({"--graphics", "ansi", "screen"}, false)));
  ASSERT_TRUE(p.waitForText("Choose"));
  p.drain(50);
  expectDemoScreen(p.screen());
  // No code outside the ANSI.SYS set: no bright 90-97 colours, no 256 colours.
  EXPECT_EQ(std::string::npos, p.output().find("\x1b[9"));
  EXPECT_EQ(std::string::npos, p.output().find("8;5;"));
  p.send("x");
  p.send("b");
  ASSERT_TRUE(p.waitForText("got B"));
  EXPECT_EQ(0, p.wait());
}

TEST(KitScreen, AvatarCallerSeesTheSameScreen) {
  Process p;
  ASSERT_TRUE(p.start(demo({"--graphics", "avatar", "screen"}, true)));
  ASSERT_TRUE(p.waitForText("Choose"));
  p.drain(50);
  EXPECT_EQ(std::string::npos, p.output().find('\x1b')) << "no ANSI for an AVATAR caller";
  harness::VtScreen s(25, 80, false);
  s.feed(avatarToAnsi(p.output()));
  expectDemoScreen(s);
  p.send("q");
  EXPECT_EQ(0, p.wait());
}

TEST(KitScreen, PlainCallerGetsNoColoursAndNoCursorMoves) {
  Process p;
  ASSERT_TRUE(p.start(demo({"--graphics", "plain", "screen"}, true)));
  ASSERT_TRUE(p.waitForText("Choose"));
  p.send("a");
  EXPECT_EQ(0, p.wait());
  EXPECT_EQ(
      "\x0cVELMORA demo\n\rPat `red` Elmore on 42\n\rblinkhere@x.org\n\rChoose A, B or Q: "
      "\n\rgot A\n\r",
      p.output());
}

TEST(KitScreen, StdioTranscriptIsExactBytes) {
  Process p;
  ASSERT_TRUE(p.start(demo({"--graphics", "ansi", "screen"}, true)));
  ASSERT_TRUE(p.waitForText("Choose"));
  p.send("Q");
  EXPECT_EQ(0, p.wait());
  EXPECT_EQ(
      "\x1b[2J\x1b[H\x1b[0;1;37;44mVELMORA\x1b[0;37;40m demo\n\r\x1b[33mPat `red` Elmore"
      "\x1b[1;31m on \x1b[0;32;46m42\n\r\x1b[1;5;33;44mblink\x1b[10;20H\x1b[0;1;36;40mhere@x.org"
      "\x1b[0;37;40m\n\rChoose A, B or Q: \n\rgot Q\n\r",
      p.output());
  EXPECT_EQ("", p.errors());
}

// A display file goes out byte for byte; one that is missing is not found,
// and a FIFO or directory at its name (which must not hang the door) fails,
// each with nothing sent.
TEST(KitScreen, DisplayFileIsSentByteForByte) {
  TempDir dir;
  const std::string art("\x1b[1;33m\xc9\xcd\xbb\r\n\xff\x00end", 15);
  dir.write("OUT.ANS", art);
  dir.write("EMPTY.ANS", "");
  ASSERT_EQ(0, ::mkfifo(dir.file("FIFO.ANS").c_str(), 0644));
  ASSERT_EQ(0, ::mkdir(dir.file("DIR.ANS").c_str(), 0755));
  const struct {
    const char* file;
    std::string shown;
  } cases[] = {{"OUT.ANS", art + "[shown]"},   {"EMPTY.ANS", "[shown]"},    {"IN.ANS", "[not found]"},
               {"NO/SUCH.ANS", "[not found]"}, {"FIFO.ANS", "[failed]"},    {"DIR.ANS", "[failed]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Process p;
    ASSERT_TRUE(p.start(demo({"file", dir.file(c.file)}, true)));
    EXPECT_EQ(0, p.wait(5000));
    p.drain(20);
    EXPECT_EQ(c.shown, p.output());
  }
}

TEST(KitInput, LineInputOnATerminalIgnoresCursorKeys) {
  Process p;
  ASSERT_TRUE(p.start(demo({"--graphics", "ansi", "line", "5", "32", "127"}, false)));
  ASSERT_TRUE(p.waitFor([&] { return !p.output().empty(); }));
  // Cooked pty before the kit: the kit must have made it raw, or CR would
  // turn into LF and the typed keys would echo twice.
  p.send("ab\x1b[D\x1bOA\x7f" "cdefgh\r");
  ASSERT_TRUE(p.waitForText("]"));
  EXPECT_EQ("> acdef", p.screen().row(0));
  EXPECT_EQ("[acdef]", p.screen().row(1));
  EXPECT_EQ(0, p.wait());
}

TEST(KitInput, EnterFormsEachEndOneLine) {
  for (const std::string& enter : std::vector<std::string>{"\r", "\r\n", std::string("\r\0", 2), "\n"}) {
    Process p;
    ASSERT_TRUE(p.start(demo({"line", "10", "32", "127"}, true)));
    p.send("ab" + enter);
    EXPECT_EQ(0, p.wait());
    p.drain(20);
    EXPECT_EQ("> ab\n\r[ab]\n\r", p.output()) << testing::PrintToString(enter);
  }
}

// The door's opening offers of character mode (WILL ECHO, WILL and DO
// SUPPRESS-GO-AHEAD) come first; the client's WILL ECHO is refused.
constexpr char kTelnetOffers[] = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03";
constexpr char kDontEcho[] = "\xff\xfe\x01";

TEST(KitTransport, SocketWithTelnetBothWays) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  Process p;
  ASSERT_TRUE(p.start(demo({"--socket", std::to_string(sv[1]), "--telnet", "line", "10", "32", "255"}, true)));
  close(sv[1]);
  const std::string wire("\xff\xfb\x01" "a\xff\xff" "\xff\xfa\x18\x00VT100\xff\xf0" "b\r\x00", 19);
  ASSERT_EQ(static_cast<ssize_t>(wire.size()), write(sv[0], wire.data(), wire.size()));
  EXPECT_EQ(0, p.wait());
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(sv[0], buf, sizeof buf)) > 0) got.append(buf, n);
  close(sv[0]);
  EXPECT_EQ(std::string(kTelnetOffers) + "> " + kDontEcho + "a\xff\xff" "b\n\r[a\xff\xff" "b]\n\r", got);
  p.drain(20);
  EXPECT_EQ("", p.output()) << "nothing for the caller on standard output";
}

TEST(KitTransport, SocketWithoutTelnetPassesEveryByte) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  Process p;
  ASSERT_TRUE(p.start(demo({"--socket", std::to_string(sv[1]), "line", "10", "32", "255"}, true)));
  close(sv[1]);
  ASSERT_EQ(3, write(sv[0], "\xff" "b\r", 3));
  EXPECT_EQ(0, p.wait());
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(sv[0], buf, sizeof buf)) > 0) got.append(buf, n);
  close(sv[0]);
  EXPECT_EQ("> \xff" "b\n\r[\xff" "b]\n\r", got);
}

TEST(KitTransport, AFailedWriteIsCarrierLossNotSigpipe) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  // The caller's side takes nothing more: every write of the door fails.
  ASSERT_EQ(0, shutdown(sv[0], SHUT_RD));
  Process p;
  ASSERT_TRUE(p.start(demo({"--socket", std::to_string(sv[1]), "wait", "1"}, true)));
  close(sv[1]);
  EXPECT_EQ(1, p.wait());
  close(sv[0]);
}

TEST(KitTransport, ChoiceWhenTheDropFileNamesNoUsableSocket) {
  // The automatic rule falls back to standard I/O; a forced socket transport
  // cannot start.
  Process fallback, forced;
  ASSERT_TRUE(fallback.start(demo({"--socket", "77", "answer", "Q"}, true)));
  ASSERT_TRUE(forced.start(demo({"--socket", "77", "--transport", "socket", "answer", "Q"}, true)));
  fallback.send("q");
  EXPECT_EQ(0, fallback.wait());
  fallback.drain(20);
  EXPECT_EQ("<Q>", fallback.output());
  EXPECT_EQ(10, forced.wait());
  forced.drain(20);
  EXPECT_NE(std::string::npos, forced.errors().find("77")) << forced.errors();
}

// A board's real files: the configuration names the drop-file directory and
// may carry our Transport and Telnet keywords; DOOR32.SYS names the socket.
TEST(KitTransport, ChoiceFromTheConfigurationAndDoor32Sys) {
  struct Case {
    const char* name;
    int commType;
    const char* keywords;
    bool onSocket, telnet;
  } cases[] = {
      {"a clean socket", 2, "", true, false},
      {"a raw telnet socket", 2, "Telnet\r\n", true, true},
      {"a board writing 0 for its socket", 0, "Transport socket\r\nTelnet\r\n", true, true},
      {"standard I/O", 0, "", false, false},
      {"standard I/O forced", 2, "transport STDIO\r\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    TempDir dir;
    dir.write("door32.sys", std::to_string(c.commType) + "\r\n" + std::to_string(sv[1]) +
                                "\r\n38400\r\nTest BBS\r\n1\r\nPat Elmore\r\npat\r\n100\r\n30\r\n0\r\n4\r\n");
    dir.write("door.cfg", "BBSDir " + dir.path() + "\r\nLogFileName " + dir.file("door.log") + "\r\n" + c.keywords);
    Process p;
    ASSERT_TRUE(p.start(demo({"--no-drop", "--config", dir.file("door.cfg"), "line", "10", "32", "255"}, true)));
    close(sv[1]);
    const std::string typed("a\xff\xff\xff\xfb\x01" "b\r", 8);
    if (c.onSocket)
      ASSERT_EQ(static_cast<ssize_t>(typed.size()), write(sv[0], typed.data(), typed.size()));
    else
      p.send(typed);
    EXPECT_EQ(0, p.wait());
    std::string onSocket;
    char buf[256];
    ssize_t n;
    while ((n = read(sv[0], buf, sizeof buf)) > 0) onSocket.append(buf, n);
    close(sv[0]);
    p.drain(20);
    // With telnet the caller typed a, 0xFF, b, the client's WILL ECHO is
    // refused, and the echoed 0xFF is doubled again on the wire; without it
    // every byte but the control code is taken as typed.
    const std::string line = c.telnet ? "a\xff\xff" "b" : "a\xff\xff\xff\xfb" "b";
    const std::string expected = (c.telnet && c.onSocket ? std::string(kTelnetOffers) + "> " + kDontEcho : std::string("> ")) +
                                 line + "\n\r[" + line + "]\n\r";
    EXPECT_EQ(c.onSocket ? expected : "", onSocket);
    EXPECT_EQ(c.onSocket ? "" : expected, p.output());
    EXPECT_NE(std::string::npos, dir.read("door.log").find("start: caller Pat Elmore, node 4\r\n"));
  }
}

TEST(KitStart, DoorDirAndDisableLoggingFromTheConfiguration) {
  TempDir dir;
  ASSERT_EQ(0, mkdir(dir.file("door").c_str(), 0755));
  dir.write("on.cfg", "DoorDir " + dir.file("door") + "\r\nLogFileName " + dir.file("on.log") + "\r\n");
  dir.write("off.cfg", "LogFileName " + dir.file("off.log") + "\r\nDisableLogging\r\n");
  Process on, off;
  ASSERT_TRUE(on.start(demo({"--config", dir.file("on.cfg"), "cwd"}, true)));
  ASSERT_TRUE(off.start(demo({"--config", dir.file("off.cfg"), "cwd"}, true)));
  EXPECT_EQ(0, on.wait());
  EXPECT_EQ(0, off.wait());
  on.drain(20);
  EXPECT_EQ(dir.file("door"), on.output());
  EXPECT_TRUE(dir.exists("on.log"));
  EXPECT_FALSE(dir.exists("off.log"));
}

TEST(KitStart, NoDropFileOutsideLocalModeIsACriticalError) {
  Process p;
  ASSERT_TRUE(p.start(demo({"--no-drop", "screen"}, true)));
  EXPECT_EQ(10, p.wait());
  p.drain(20);
  EXPECT_NE(std::string::npos, p.errors().find("no drop file found (looked in:")) << p.errors();
  EXPECT_EQ("", p.output());
}

struct Ending {
  const char* name;
  std::vector<std::string> args;
  int signal;          // sent once the screen is up, 0 for none
  int level;
  const char* message;  // what the caller sees last, empty for none
};

TEST(KitEndings, EachEndingHasItsErrorlevelAndMessage) {
  const Ending endings[] = {
      {"carrier lost (SIGHUP)", {}, SIGHUP, 1, ""},
      {"sysop hang-up (SIGTERM)", {}, SIGTERM, 2, "\r\n\r\nThe sysop has ended your call.\r\n"},
      {"sysop hang-up (SIGINT)", {}, SIGINT, 2, "\r\n\r\nThe sysop has ended your call.\r\n"},
      {"time up", {"--seconds-left", "1"}, 0, 3, "\r\n\r\nYour time is up.\r\n"},
      {"inactivity", {"--inactivity", "1"}, 0, 4,
       "\r\n\r\nNo key was pressed for too long. Returning you to the board.\r\n"},
      {"back to the board (SIGUSR1)", {}, SIGUSR1, 5, "\r\n\r\nThe sysop is returning you to the board.\r\n"},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.name);
    auto args = e.args;
    args.push_back("screen");
    Process p;
    ASSERT_TRUE(p.start(demo(args, true)));
    ASSERT_TRUE(p.waitForText("Choose"));
    auto start = std::chrono::steady_clock::now();
    if (e.signal) p.signal(e.signal);
    EXPECT_EQ(e.level, p.wait(6000));
    p.drain(20);
    const std::string& out = p.output();
    const std::string prompt = "Choose A, B or Q: ";
    EXPECT_EQ(prompt + e.message, out.substr(out.find(prompt)));
    if (!e.signal) {
      EXPECT_GT(secondsSince(start), 0.5);
      EXPECT_LT(secondsSince(start), 4.0);
    }
  }
}

TEST(KitEndings, EveryKeyRestartsTheInactivityTimer) {
  Process p;
  ASSERT_TRUE(p.start(demo({"--inactivity", "2", "answer", "Q"}, true)));
  p.drain(200);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    p.drain(1000);
    p.send("x");
  }
  EXPECT_EQ(4, p.wait(6000));
  // Three keys a second apart, then two idle seconds.
  EXPECT_GT(secondsSince(start), 4.5);
  EXPECT_LT(secondsSince(start), 8.0);
}

TEST(KitEndings, EndOfInputIsCarrierLoss) {
  Process piped, pty;
  ASSERT_TRUE(piped.start(demo({"answer", "Q"}, true)));
  ASSERT_TRUE(pty.start(demo({"--graphics", "ansi", "screen"}, false)));
  piped.send("x");
  piped.closeInput();
  EXPECT_EQ(1, piped.wait());
  ASSERT_TRUE(pty.waitForText("Choose"));
  pty.closeInput();
  EXPECT_EQ(1, pty.wait());
}

TEST(KitEndings, LocalSysopKeys) {
  struct Case {
    const char* keys;
    int level;
  } cases[] = {{"\x1bh", 2}, {"\x1bH", 2}, {"\x1b" "d", 5}, {"\x1b" "D", 5}};
  for (const auto& c : cases) {
    Process p;
    ASSERT_TRUE(p.start(demo({"--local", "screen"}, false)));
    ASSERT_TRUE(p.waitForText("Choose"));
    p.send(c.keys);
    EXPECT_EQ(c.level, p.wait()) << testing::PrintToString(c.keys);
  }
}

TEST(KitEndings, LocalConsoleIsRestoredAfterSigterm) {
  TempDir dir;
  Process p;
  RunOptions o;
  o.argv = {"/bin/sh", "-c",
            std::string("'") + KIT_DEMO + "' --pid '" + dir.file("pid") +
                "' --local screen; echo \"rc=$?\"; stty -a"};
  ASSERT_TRUE(p.start(o));
  ASSERT_TRUE(p.waitForText("Choose"));
  // The door runs under a shell that shows the terminal's modes after it.
  const int door = std::stoi(dir.read("pid"));
  ASSERT_GT(door, 0);
  ASSERT_EQ(0, kill(door, SIGTERM));
  ASSERT_TRUE(p.waitForText("rc=2"));
  ASSERT_TRUE(p.waitForText("icanon"));
  p.drain(100);
  const std::string& out = p.output();
  const std::string modes = out.substr(out.find("rc=2"));
  EXPECT_EQ(std::string::npos, modes.find("-icanon")) << modes;
  EXPECT_EQ(std::string::npos, modes.find("-echo ")) << modes;
  EXPECT_EQ(std::string::npos, modes.find("-isig")) << modes;
  EXPECT_NE(std::string::npos, modes.find(" icrnl")) << modes;
}

TEST(KitEndings, LocalConsoleSpeaksUtf8OnAUtf8Locale) {
  Process utf8, plain;
  RunOptions o = demo({"--local", "raw", "\xc9\xcd\xbb"}, false);
  o.utf8 = true;
  o.env = {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}};
  ASSERT_TRUE(utf8.start(o));
  EXPECT_EQ(0, utf8.wait());
  utf8.drain(20);
  EXPECT_EQ("\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97", utf8.screen().row(0));
  o.env = {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C"}};
  ASSERT_TRUE(plain.start(o));
  EXPECT_EQ(0, plain.wait());
  plain.drain(20);
  EXPECT_EQ("\xc9\xcd\xbb", plain.output());

  // What the sysop types in UTF-8 reaches the door as CP437 and shows right.
  Process typed;
  o.argv = {KIT_DEMO, "--local", "line", "10", "32", "255"};
  o.env = {{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}};
  ASSERT_TRUE(typed.start(o));
  ASSERT_TRUE(typed.waitForText(">"));
  typed.send("\xc3\xa9t\xc3\xa9\r");
  EXPECT_EQ(0, typed.wait());
  typed.drain(20);
  EXPECT_EQ("> \xc3\xa9t\xc3\xa9", typed.screen().row(0));
  EXPECT_NE(std::string::npos, typed.output().find("[\xc3\xa9t\xc3\xa9]"));
}

TEST(KitEndings, ClosingWorkRemovesFilesRunsCleanupsAndLogs) {
  TempDir dir;
  dir.write("ALIAS.IX", "");
  Process p;
  ASSERT_TRUE(p.start(demo({"--log", dir.file("door.log"), "--remove", dir.file("ALIAS.IX"), "screen"}, true)));
  ASSERT_TRUE(p.waitForText("Choose"));
  p.signal(SIGTERM);
  EXPECT_EQ(2, p.wait());
  EXPECT_FALSE(dir.exists("ALIAS.IX"));
  // Each line: "YYYY-MM-DD HH:MM:SS  text" and CR LF.
  std::string log = dir.read("door.log");
  std::vector<std::string> texts;
  for (std::size_t at; (at = log.find("\r\n")) != std::string::npos; log.erase(0, at + 2)) {
    const std::string line = log.substr(0, at);
    ASSERT_GT(line.size(), 21u) << line;
    EXPECT_TRUE(isStamp(line.substr(0, 21))) << line;
    texts.push_back(line.substr(21));
  }
  EXPECT_EQ("", log) << "every line ends in CR LF";
  const std::vector<std::string> expected = {
      "start: caller Pat Elmore, node 3",
      "cleanup ran for " + dir.file("ALIAS.IX"),
      "end: sysop hung up, errorlevel 2",
  };
  EXPECT_EQ(expected, texts);
}

// A board's hang-up often comes as SIGHUP and SIGTERM at once (socat sends
// both): the second is no sign that nobody acts on the first, and the log
// still gets its end line.
TEST(KitEndings, TwoSignalsAtOnceStillEndThroughTheClosingWork) {
  TempDir dir;
  Process p;
  ASSERT_TRUE(p.start(demo({"--log", dir.file("door.log"), "screen"}, true)));
  ASSERT_TRUE(p.waitForText("Choose"));
  ::kill(p.pid(), SIGHUP);
  ::kill(p.pid(), SIGTERM);
  EXPECT_EQ(1, p.wait());
  const std::string log = dir.read("door.log");
  EXPECT_NE(std::string::npos, log.find("end: carrier lost, errorlevel 1\r\n")) << log;
}

TEST(KitEndings, AFileReplacedSinceItWasRegisteredIsLeftAlone) {
  // Another node took the lock over: its lock must survive this door's end,
  // whether the service call or the signal handler does the closing.
  struct Case {
    const char* action;
    int signals;
  } cases[] = {{"screen", 1}, {"busy", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    TempDir dir;
    dir.write("ALIAS.IX", "");
    Process p;
    ASSERT_TRUE(p.start(demo({"--remove", dir.file("ALIAS.IX"), c.action, "30"}, true)));
    ASSERT_TRUE(p.waitFor([&] { return !p.output().empty(); }));
    p.drain(50);
    dir.write("ALIAS.IX.new", "theirs");
    ASSERT_EQ(0, rename(dir.file("ALIAS.IX.new").c_str(), dir.file("ALIAS.IX").c_str()));
    for (int i = 0; i < c.signals; ++i) {
      p.signal(SIGTERM);
      usleep(50000);
    }
    EXPECT_EQ(2, p.wait());
    EXPECT_EQ("theirs", dir.read("ALIAS.IX"));
  }
}

TEST(KitEndings, SignalsEndABusyDoorToo) {
  // A second signal ends at once; a single one after a short grace, since
  // no service call comes. Both restore the files' state.
  TempDir dir;
  for (int signals : {2, 1}) {
    SCOPED_TRACE(signals);
    dir.write("LOCK.X", "");
    Process p;
    ASSERT_TRUE(p.start(demo({"--remove", dir.file("LOCK.X"), "busy", "30"}, true)));
    ASSERT_TRUE(p.waitForText("busy"));
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < signals; ++i) {
      p.signal(SIGTERM);
      usleep(50000);
    }
    EXPECT_EQ(2, p.wait(12000));
    EXPECT_FALSE(dir.exists("LOCK.X"));
    EXPECT_LT(secondsSince(start), signals == 2 ? 2.0 : 9.0);
    if (signals == 1) {
      EXPECT_GT(secondsSince(start), 3.5);
    }
  }
}

TEST(KitConsole, SysopMessagesNeverReachTheCaller) {
  TempDir dir;
  // On pipes standard error is not the caller: the message goes there and to
  // the log. On a pseudo-terminal standard error is the caller's screen.
  Process piped, pty;
  ASSERT_TRUE(piped.start(demo({"--log", dir.file("a.log"), "console", "disk nearly full"}, true)));
  ASSERT_TRUE(pty.start(demo({"--log", dir.file("b.log"), "console", "disk nearly full"}, false)));
  EXPECT_EQ(0, piped.wait());
  EXPECT_EQ(0, pty.wait());
  piped.drain(20);
  pty.drain(20);
  EXPECT_EQ("told", piped.output());
  EXPECT_EQ("disk nearly full\n", piped.errors());
  EXPECT_EQ("told", pty.screen().row(0));
  for (const char* log : {"a.log", "b.log"})
    EXPECT_NE(std::string::npos, dir.read(log).find("  disk nearly full\r\n")) << log;
}

// The log's name, as the door and the sysop's checks both work it out.
TEST(KitLog, LogFilePathFromTheConfiguration) {
  struct Case {
    const char* name;
    bool disabled;
    const char *logFileName, *startDir, *path;
  } cases[] = {
      {"relative, from the start directory", false, "logs/door.log", "/bbs/node1", "/bbs/node1/logs/door.log"},
      {"start directory ending in a slash", false, "door.log", "/bbs/", "/bbs/door.log"},
      {"absolute", false, "/var/log/door.log", "/bbs", "/var/log/door.log"},
      {"no start directory known", false, "door.log", "", "door.log"},
      {"no LogFileName", false, "", "/bbs", ""},
      {"DisableLogging", true, "door.log", "/bbs", ""},
      {"DisableLogging, absolute", true, "/var/log/door.log", "/bbs", ""},
  };
  for (const Case& c : cases) {
    kit::Config config;
    config.disableLogging = c.disabled;
    config.logFileName = c.logFileName;
    EXPECT_EQ(c.path, kit::logFilePath(config, c.startDir)) << c.name;
  }
}

// A message quoting a caller's name or a file: its control bytes reach
// neither the sysop's terminal nor the log raw. The line breaks and bells
// that open and close the door's own messages stay on the console.
TEST(KitLog, ControlBytesAreShownEscaped) {
  struct Case {
    const char* name;
    std::string message, console, logged;
  } cases[] = {
      {"escape and bell", "caller Pat\x1b[2J\x1b]0;owned\x07!", "caller Pat\\x1b[2J\\x1b]0;owned\\x07!\n",
       "  caller Pat\\x1b[2J\\x1b]0;owned\\x07!\r\n"},
      {"a line break inside", "one\r\nfake: line", "one\\x0d\\x0afake: line\n", "  one\\x0d\\x0afake: line\r\n"},
      {"the door's framing", "\n\rNo file.\a\a", "\n\rNo file.\a\a\n", "  \\x0a\\x0dNo file.\\x07\\x07\r\n"},
      {"8-bit and a backslash", "caf\xe9 C:\\DOOR", "caf\\xe9 C:\\\\DOOR\n", "  caf\\xe9 C:\\\\DOOR\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Process p;
    ASSERT_TRUE(p.start(demo({"--log", dir.file("a.log"), "console", c.message}, true)));
    EXPECT_EQ(0, p.wait());
    p.drain(20);
    EXPECT_EQ(c.console, p.errors());
    const std::string log = dir.read("a.log");
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    // Each line of the log is one CR LF line of printable ASCII.
    for (char ch : log) EXPECT_TRUE((ch >= 0x20 && ch < 0x7f) || ch == '\r' || ch == '\n') << int(ch);
    for (std::size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1))
      EXPECT_TRUE(at > 0 && log[at - 1] == '\r') << log;
  }
}

TEST(KitWait, WholeSecondWaitsEndAtTheSecondChange) {
  Process p;
  ASSERT_TRUE(p.start(demo({"wait", "2"}, true)));
  ASSERT_TRUE(p.waitForText("waiting"));
  auto start = std::chrono::steady_clock::now();
  p.send("typed ahead");
  ASSERT_TRUE(p.waitForText("waited", 6000));
  EXPECT_GT(secondsSince(start), 0.9);
  EXPECT_LT(secondsSince(start), 3.5);
  EXPECT_EQ(0, p.wait());
}

}  // namespace

namespace {

// What the kit's start takes from the board: the custom drop file when the
// configuration names one, and the node from TASK over the Node keyword.
TEST(KitStart, CustomDropFileAndTaskReachTheSession) {
  struct Case {
    const char* name;
    std::string config;
    std::string task;
    std::string startLine;
  };
  TempDir dir;
  dir.write("my.drop", "Chris Caller\r\n42\r\n1\r\n");
  const std::string custom = "CustomFileName " + dir.file("my.drop") +
                             "\r\nCustomFileLine UserName\r\nCustomFileLine MinutesLeft\r\nCustomFileLine ANSI\r\n";
  dir.write("DOOR.SYS", "COM1:\r\n38400\r\n8\r\n3\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nPat Elmore\r\n");
  const Case cases[] = {
      {"custom drop file", custom, "", "start: caller Chris Caller, node 1"},
      {"node from the drop file", "BBSDir " + dir.file("DOOR.SYS") + "\r\n", "", "start: caller Pat Elmore, node 3"},
      {"Node keyword", "BBSDir " + dir.file("DOOR.SYS") + "\r\nNode 7\r\n", "", "start: caller Pat Elmore, node 7"},
      {"TASK over Node", "BBSDir " + dir.file("DOOR.SYS") + "\r\nNode 7\r\n", "12", "start: caller Pat Elmore, node 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("door.cfg", c.config + "LogFileName " + dir.file("door.log") + "\r\n");
    ::unlink(dir.file("door.log").c_str());
    RunOptions o = demo({"--no-drop", "--config", dir.file("door.cfg"), "exit", "0"}, true);
    o.env = {{"TASK", c.task}};
    Process p;
    ASSERT_TRUE(p.start(o));
    EXPECT_EQ(0, p.wait());
    EXPECT_NE(std::string::npos, dir.read("door.log").find(c.startLine)) << dir.read("door.log");
  }
}

// The caller's name from the drop file is logged escaped, and a drop file
// dated in the future that lost the search is noted.
TEST(KitStart, HostileNameAndAFutureDropFileAreLogged) {
  TempDir dir;
  ::mkdir(dir.file("node").c_str(), 0755);
  harness::writeFile(dir.file("node/DOOR.SYS"),
                     std::string("COM1:\r\n38400\r\n8\r\n3\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nPat\x1b[2J\x07") +
                         std::string(1, '\0') + "Elmore\r\n");
  harness::writeFile(dir.file("node/DOOR32.SYS"), "2\r\n0\r\n38400\r\nBBS\r\n1\r\nSam Sysop\r\n");
  const struct timeval later[2] = {{4102444800, 0}, {4102444800, 0}};  // 2100-01-01
  ASSERT_EQ(0, ::utimes(dir.file("node/DOOR32.SYS").c_str(), later));
  dir.write("door.cfg", "BBSDir " + dir.file("node") + "\r\nLogFileName " + dir.file("door.log") + "\r\n");
  RunOptions o = demo({"--no-drop", "--config", dir.file("door.cfg"), "exit", "0"}, true);
  Process p;
  ASSERT_TRUE(p.start(o));
  EXPECT_EQ(0, p.wait());
  const std::string log = dir.read("door.log");
  EXPECT_NE(std::string::npos, log.find("start: caller Pat\\x1b[2J\\x07\\x00Elmore, node 3\r\n")) << log;
  EXPECT_NE(std::string::npos,
            log.find("drop file " + dir.file("node") + "/DOOR32.SYS is dated in the future; not taken\r\n"))
      << log;
  EXPECT_EQ(std::string::npos, log.find_first_of(std::string("\x1b\x07") + std::string(1, '\0'))) << log;
}

}  // namespace
