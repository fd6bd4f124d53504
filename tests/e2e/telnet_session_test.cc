// A caller on a real telnet client: the test plays a board that hands the
// door the caller's raw telnet socket through DOOR32.SYS (comm type 2),
// after negotiating with the client itself or without a word of telnet; and
// the demo's own listener (scripts/demo telnet) in place of the board.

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
#ifndef DEMO_SCRIPT
#define DEMO_SCRIPT ""
#endif
#ifndef BUILD_DIR
#define BUILD_DIR ""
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
  /// False for a board that hands over the connection without negotiating:
  /// the client is then still in line mode with local echo.
  bool boardNegotiates = true;

  void start() {
    ASSERT_TRUE(listener.ok());
    harness::RunOptions c;
    c.argv = {TELNET_PROGRAM, "127.0.0.1", std::to_string(listener.port())};
    c.utf8 = false;
    c.env = {{"TERM", "ansi"}};
    ASSERT_TRUE(client.start(c));
    int conn = listener.accept(5000);
    ASSERT_GE(conn, 0) << "the telnet client did not connect";
    if (boardNegotiates) {
      ASSERT_EQ(static_cast<ssize_t>(sizeof kLogin - 1), ::write(conn, kLogin, sizeof kLogin - 1));
    }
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

  static void typeAt(Process& p, const std::string& keys, const std::string& text) {
    p.send(keys);
    ASSERT_TRUE(p.waitForText(text, 5000)) << "waiting for \"" << text << "\"\n" << p.screen().text();
  }
};

// Adds "Pat Mail" as a caller in character mode does: every key goes to the
// door at once and only the door echoes, so a single "a" opens a screen,
// the name shows once as it is typed, and the line end the client sends
// after Enter (CR NUL or CR LF) answers no question. Ends on the main screen.
void addPatMailInCharacterMode(Process& client) {
  ASSERT_NO_FATAL_FAILURE(TelnetCall::typeAt(client, "a", "You have the following address(es) set up for incoming messages"));
  ASSERT_NO_FATAL_FAILURE(TelnetCall::typeAt(client, "a", "Alias (up to 30 chrs) ->"));
  ASSERT_NO_FATAL_FAILURE(TelnetCall::typeAt(client, "Pat Mail", "Pat Mail"));
  client.drain(300);
  const VtScreen& s = client.screen();
  EXPECT_EQ(1, support::countOf(s.text(), "Pat Mail")) << s.text();
  EXPECT_EQ(std::string::npos, s.text().find("PPaa")) << s.text();
  ASSERT_NO_FATAL_FAILURE(TelnetCall::typeAt(client, "\r", "is what you want? Y/N/Q"));
  client.drain(300);
  EXPECT_FALSE(client.screen().contains("passed the tests")) << client.screen().text();
  ASSERT_NO_FATAL_FAILURE(TelnetCall::typeAt(client, "y", "to continue"));
  EXPECT_TRUE(client.screen().contains("pat.mail passed the tests, adding it to your list."));
  ASSERT_NO_FATAL_FAILURE(TelnetCall::typeAt(client, "\r", "pat.mail@"));
  ASSERT_NO_FATAL_FAILURE(TelnetCall::typeAt(client, "q", "Quit the program and return to PCBoard"));
}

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

// A board that hands over the connection as it was accepted, before any
// telnet: the door must put the client into character mode itself.
TEST(TelnetCaller, CharacterModeWhenTheBoardNegotiatedNothing) {
  if (!haveTelnet()) GTEST_SKIP() << "no telnet client installed (Debian: inetutils-telnet)";
  TelnetCall call;
  call.boardNegotiates = false;
  ASSERT_NO_FATAL_FAILURE(call.start());
  ASSERT_NO_FATAL_FAILURE(addPatMailInCharacterMode(call.client.p));
  ASSERT_NO_FATAL_FAILURE(call.type("q", "Exiting program and returning you to the BBS"));
  EXPECT_EQ(0, call.door.wait(5000)) << call.door.errors();
  EXPECT_EQ(std::string(e2e::kAliasInStart) + "pat.mail,pat.elmore\r\n", harness::readFile(call.board.aliasIn()));
  EXPECT_EQ(e2e::kAliasOutStart, harness::readFile(call.board.aliasOut()));
  EXPECT_EQ(std::vector<std::string>{}, call.board.leftovers());
}

// The text in `s` between the first `before` and the next `after`; "" when
// either is missing.
std::string between(const std::string& s, const std::string& before, const std::string& after) {
  std::size_t from = s.find(before);
  if (from == std::string::npos) return "";
  from += before.size();
  std::size_t to = s.find(after, from);
  return to == std::string::npos ? "" : s.substr(from, to - from);
}

// The demo as a sysop starts it: scripts/demo telnet prints its board and
// port; a telnet caller gets the door and adds an alias; Ctrl-C ends the
// listener and the board is gone.
TEST(DemoTelnet, ListenerGivesEachCallerTheDoor) {
  if (!haveTelnet()) GTEST_SKIP() << "no telnet client installed (Debian: inetutils-telnet)";
  harness::TempDir tmp;
  Process demo;
  harness::RunOptions d;
  d.argv = {DEMO_SCRIPT, "telnet"};
  d.env = {{"VELMORA_BUILD_DIR", BUILD_DIR}, {"TMPDIR", tmp.path()}};
  ASSERT_TRUE(demo.start(d));
  ASSERT_TRUE(demo.waitForText("(Ctrl-C ends)", 10000)) << demo.output();
  const std::string said = demo.output();
  const std::string board = between(said, "Demo board in ", " (removed");
  const std::string port = between(said, "port ", ":");
  ASSERT_FALSE(board.empty()) << said;
  ASSERT_TRUE(!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) << said;

  Process client;
  harness::RunOptions c;
  c.argv = {TELNET_PROGRAM, "127.0.0.1", port};
  c.env = {{"TERM", "ansi"}};
  ASSERT_TRUE(client.start(c));
  ASSERT_TRUE(client.waitForText("Quit the program and return to PCBoard", 8000)) << client.screen().text();
  ASSERT_NO_FATAL_FAILURE(addPatMailInCharacterMode(client));
  ASSERT_NO_FATAL_FAILURE(TelnetCall::typeAt(client, "q", "Exiting program and returning you to the BBS"));
  EXPECT_EQ(0, client.wait(5000)) << "the client stays connected after the door ended";
  ASSERT_TRUE(demo.waitForText("node 1: door ended, errorlevel 0", 5000)) << demo.output();
  EXPECT_EQ("pat.e,pat.elmore\r\nelmo,pat.elmore\r\nsam,sam.sysop\r\npat.mail,pat.elmore\r\n",
            harness::readFile(board + "/uucp/ALIAS.IN"));
  // The first line of DOOR32.SYS is the comm type: 2, a telnet socket.
  EXPECT_TRUE(harness::readFile(board + "/node1/DOOR32.SYS").starts_with("2\r\n"));

  demo.send("\x03");
  EXPECT_EQ(0, demo.wait(5000)) << demo.output();
  EXPECT_EQ("<missing>", harness::readFile(board + "/uucp/ALIAS.IN")) << "the demo board was not removed";
}

}  // namespace
