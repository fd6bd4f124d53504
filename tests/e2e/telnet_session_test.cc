// A caller on a real telnet client: the test plays a board that hands the
// door the caller's raw telnet socket through DOOR32.SYS (comm type 2).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/session_board.h"
#include "tests/support/caller.h"
#include "tests/support/screen_texts.h"
#include "tests/support/text.h"

#ifndef TELNET_PROGRAM
#define TELNET_PROGRAM ""
#endif

namespace {

using namespace support;
using e2e::SessionBoard;
using harness::Process;
using harness::VtScreen;

// What a board sends at login, before any door runs: IAC WILL ECHO and IAC
// WILL SUPPRESS-GO-AHEAD put the client into character mode; IAC DO TTYPE
// with IAC SB TTYPE SEND IAC SE asks for its terminal type, IAC DO NAWS for
// its window size. The client's answers reach the door, which must not take
// them for keys.
constexpr char kLogin[] =
    "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0\xff\xfd\x1f";

// Resizes the client's terminal as a caller resizing the window would; the
// client then reports the size to the door in a telnet sub-negotiation.
void resizeTerminal(pid_t client, int rows, int cols) {
  platform::UniqueFd tty(::open(("/proc/" + std::to_string(client) + "/fd/0").c_str(), O_RDWR | O_NOCTTY));
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ASSERT_TRUE(tty && ::ioctl(tty.get(), TIOCSWINSZ, &ws) == 0);
}

struct TelnetCall {
  SessionBoard board;
  e2e::Listener listener;
  support::Caller client;
  Process door;

  // Connects the client, hands the accepted socket to the door and waits for
  // the main screen on the client's terminal.
  /// How the board describes the socket: DOOR32.SYS line 1, and the lines of
  /// the configuration that go with it.
  int commType = 2;
  std::vector<std::string> config{"Telnet"};

  void start() {
    ASSERT_TRUE(listener.ok());
    harness::RunOptions c;
    c.argv = {TELNET_PROGRAM, "127.0.0.1", std::to_string(listener.port())};
    c.utf8 = false;
    c.env = {{"TERM", "ansi"}};
    ASSERT_TRUE(client.start(c));
    int conn = listener.accept(5000);
    ASSERT_GE(conn, 0) << "the telnet client did not connect";
    ASSERT_EQ(static_cast<ssize_t>(sizeof kLogin - 1), ::write(conn, kLogin, sizeof kLogin - 1));
    board.writeDoor32Sys(1, commType, conn);
    board.writeConfig(config);
    harness::RunOptions d = board.velmoOptions();
    d.pipes = true;
    ASSERT_TRUE(door.start(d));
    // The door has its own copy now; the board keeps none.
    ::close(conn);
    ASSERT_TRUE(client.waitFor(kMain, 8000))
        << client.p.screen().text() << "\n-- door's errors: " << door.errors();
    // 321 columns (0x0141): the size report holds the byte 0x41, "A", the
    // main screen's key for the incoming aliases, and no NUL before it. The
    // door must stay on its main screen.
    ASSERT_NO_FATAL_FAILURE(resizeTerminal(client.p.pid(), 25, 321));
    client.p.drain(300);
    ASSERT_EQ(22, client.p.screen().findRow(kMain)) << client.p.screen().text();
  }

  // Types `keys` at the client and waits for `text` on its screen.
  void type(const std::string& keys, const std::string& text) {
    ASSERT_TRUE(client.type(keys, text, 5000)) << "waiting for \"" << text << "\"\n" << client.p.screen().text();
  }
};

struct Seen {
  std::string text;
  int row;  // counted from 0
  int fg;   // PC colour of the text's first character
};

void expectScreen(const VtScreen& s, const std::vector<Seen>& seen) {
  for (const Seen& e : seen) {
    int row = s.findRow(e.text);
    ASSERT_EQ(e.row, row) << "\"" << e.text << "\"\n" << s.text();
    int col = static_cast<int>(s.row(row).find(e.text));
    // On black, not blinking: the attribute byte is the foreground alone.
    EXPECT_EQ(e.fg, s.cell(row, col).attr()) << "colour of \"" << e.text << "\"";
  }
}

bool haveTelnet() { return TELNET_PROGRAM[0] != '\0'; }

// A whole visit, for each way a board hands over the caller's raw socket.
void visit(int commType, const std::vector<std::string>& config) {
  TelnetCall call;
  call.commType = commType;
  call.config = config;
  ASSERT_NO_FATAL_FAILURE(call.start());
  expectScreen(call.client.p.screen(),
               {{"VELMORA  v2.00", 0, kWhite},
                {"Your default Internet address, assigned by the software, is:", 2, kMagenta},
                {"pat.elmore@yourbbs.com", 3, kCyan},
                {"Messages coming to the following alias(es) will also come to you:", 5, kYellow},
                {"pat.e@yourbbs.com", 6, kCyan},
                {"Messages going out from you will be alias addresses as from:", 8, kGreen},
                {"Set up / Change incoming mail alias(es)", 20, kBlue},
                {"Set up / Change outgoing mail alias", 21, kBlue},
                {kMain, 22, kBlue}});
  EXPECT_EQ("                 A)  Set up / Change incoming mail alias(es)", call.client.p.screen().row(20));

  // A, then A again: add "Pat Mail", which the door stores as pat.mail.
  ASSERT_NO_FATAL_FAILURE(call.type("a", "You have the following address(es) set up for incoming messages"));
  ASSERT_NO_FATAL_FAILURE(call.type("a", kPrompt));
  ASSERT_NO_FATAL_FAILURE(call.type("Pat Mail\r", "pat.mail@yourbbs.com " + kConfirm));
  ASSERT_NO_FATAL_FAILURE(call.type("y", kContinue));
  EXPECT_TRUE(call.client.p.screen().contains("pat.mail passed the tests, adding it to your list."));
  ASSERT_NO_FATAL_FAILURE(call.type("\r", " 2)  pat.mail@yourbbs.com"));
  ASSERT_NO_FATAL_FAILURE(call.type("q", kMain));

  // B: replace the outgoing alias pat.out by elmo.
  ASSERT_NO_FATAL_FAILURE(call.type("b", "Are you sure you want to change it (Y/N/R <R=remove it>)?"));
  EXPECT_TRUE(call.client.p.screen().contains("you have pat.out@yourbbs.com defined."));
  ASSERT_NO_FATAL_FAILURE(call.type("y", kPrompt));
  ASSERT_NO_FATAL_FAILURE(call.type("elmo\r", "elmo@yourbbs.com " + kConfirm));
  ASSERT_NO_FATAL_FAILURE(call.type("y", "DONE!"));
  ASSERT_NO_FATAL_FAILURE(call.type("\r", kMain));
  const VtScreen& s = call.client.p.screen();
  EXPECT_EQ(7, s.findRow("pat.mail@yourbbs.com"));
  EXPECT_EQ(10, s.findRow("elmo@yourbbs.com"));
  EXPECT_EQ(kCyan, s.cell(10, 0).attr());

  ASSERT_NO_FATAL_FAILURE(call.type("q", kExiting));
  EXPECT_EQ(0, call.door.wait(5000));
  EXPECT_EQ(std::string(e2e::kAliasInStart) + "pat.mail,pat.elmore\r\n", harness::readFile(call.board.aliasIn()));
  EXPECT_EQ("sam.sysop,sammy\r\npat.elmore,elmo\r\n", harness::readFile(call.board.aliasOut()));
  EXPECT_EQ(std::vector<std::string>{}, call.board.leftovers());
}

TEST(TelnetCaller, MainScreenAddAndReplaceThenQuit) {
  if (!haveTelnet()) GTEST_SKIP() << "no telnet client installed (Debian: inetutils-telnet)";
  struct Way {
    const char* name;
    int commType;
    std::vector<std::string> config;
  };
  const std::vector<Way> ways{{"DOOR32.SYS says telnet", 2, {"Telnet"}},
                              {"DOOR32.SYS says local, as WWIV on Linux writes it", 0, {"Transport socket", "Telnet"}}};
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    visit(w.commType, w.config);
  }
}

// Where the caller's client dies, and what the alias files may hold then.
struct Drop {
  const char* name;
  std::vector<std::pair<std::string, std::string>> steps;  // keys, then the text to wait for
  std::string lastKeys;                                      // sent just before the kill
  std::vector<std::string> aliasInAllowed;
};

TEST(TelnetCaller, ClientKilledMidScreen) {
  if (!haveTelnet()) GTEST_SKIP() << "no telnet client installed (Debian: inetutils-telnet)";
  const std::string start = e2e::kAliasInStart;
  const std::vector<Drop> drops{
      {"on the main screen", {}, "", {start}},
      {"while typing a name",
       {{"a", kMenu}, {"a", kPrompt}},
       "hal",
       {start}},
      {"just after confirming a name",
       {{"a", kMenu}, {"a", kPrompt}, {"half\r", "Y/N/Q"}},
       "y",
       {start, start + "half,pat.elmore\r\n"}},
  };
  for (const Drop& d : drops) {
    SCOPED_TRACE(d.name);
    TelnetCall call;
    ASSERT_NO_FATAL_FAILURE(call.start());
    for (const auto& [keys, text] : d.steps) ASSERT_NO_FATAL_FAILURE(call.type(keys, text));
    call.client.send(d.lastKeys);
    long long killed = e2e::nowMs();
    call.client.p.signal(SIGKILL);
    int status = call.door.wait(5000);
    long long took = e2e::nowMs() - killed;
    EXPECT_EQ(1, status) << call.door.errors();
    EXPECT_LT(took, 1000) << "the door noticed the lost caller only after " << took << " ms";
    EXPECT_EQ(std::vector<std::string>{}, call.board.leftovers());
    std::string in = harness::readFile(call.board.aliasIn());
    bool whole = false;
    for (const std::string& allowed : d.aliasInAllowed) whole = whole || in == allowed;
    EXPECT_TRUE(whole) << in;
    EXPECT_EQ(e2e::kAliasOutStart, harness::readFile(call.board.aliasOut()));
  }
}

}  // namespace
