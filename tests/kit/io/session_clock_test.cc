// The session's deadlines and waits on a test clock: a fake transport stands
// for the caller's connection and moves the clock on whenever the session
// waits for input, so that minutes of waiting take no time at all.
//
// The endings end the process (through the session's closing work), so they
// run as death tests: the goodbye the caller is sent and the test clock's
// reading at the closing work are written to standard error for the check.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "kit/door_kit.h"
#include "kit/transport/transport.h"
#include "tests/harness/fake_clock.h"

namespace {

/// Bytes the caller sends, each at a moment of the test clock (milliseconds
/// after the session started); "" at a moment is the connection closing.
struct Arrival {
  std::int64_t atMs;
  std::string bytes;
};

class FakeTransport : public kit::Transport {
 public:
  FakeTransport(harness::FakeClock& clock, std::deque<Arrival> script, kit::TransportKind kind)
      : clock_(clock), script_(std::move(script)), kind_(kind) {}

  int inputFd() const override { return -1; }
  bool waitForInput(std::int64_t timeoutMs, int) override {
    ++waits;
    const std::int64_t now = clock_.monotonicMs();
    if (!script_.empty() && script_.front().atMs <= now + timeoutMs) {
      if (script_.front().atMs > now) clock_.advance(script_.front().atMs - now);
      return true;
    }
    clock_.advance(timeoutMs);
    return false;
  }
  ReadStatus read(std::string& data) override {
    if (script_.empty() || script_.front().atMs > clock_.monotonicMs()) return ReadStatus::Nothing;
    Arrival a = std::move(script_.front());
    script_.pop_front();
    if (a.bytes.empty()) return ReadStatus::Closed;
    data += a.bytes;
    return ReadStatus::Data;
  }
  bool write(std::string_view bytes) override {
    // Standard error is what a death test can look at.
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    return true;
  }
  bool isConnection(int) const override { return false; }
  kit::TransportKind kind() const override { return kind_; }

  int waits = 0;

 private:
  harness::FakeClock& clock_;
  std::deque<Arrival> script_;
  kit::TransportKind kind_;
};

// A wall clock half a second into a second, so that whole-second waits show
// that they wait for the change of the second, not for 1000 ms.
constexpr std::int64_t kWallStart = 1'700'000'000'500;

class SessionClock : public ::testing::Test {
 protected:
  /// Starts the session with a drop file already read: `secondsLeft` of the
  /// caller's time (-1 for none) and an inactivity limit (0: the default).
  void start(std::deque<Arrival> script, long secondsLeft = -1, int inactivity = 0,
             kit::TransportKind kind = kit::TransportKind::Stdio) {
    kit::KitSettings& s = session.settings();
    s.drop.format = "TEST";
    s.drop.userName = "Pat Elmore";
    s.drop.secondsLeft = secondsLeft;
    s.inactivityTimeout = inactivity;
    auto t = std::make_unique<FakeTransport>(clock, std::move(script), kind);
    transport = t.get();
    session.init(std::move(t));
    // What the closing work saw of the clock, for the death tests.
    session.atClose([this] { std::fprintf(stderr, "[closed at %lld]", static_cast<long long>(clock.monotonicMs())); });
  }

  harness::FakeClock clock{kWallStart};
  kit::Session session{clock};
  FakeTransport* transport = nullptr;
};

TEST_F(SessionClock, TimeUpEndsTheWaitWhenTheCallersTimeRunsOut) {
  EXPECT_EXIT(
      {
        start({}, 90);
        session.getAnswer("A");
      },
      ::testing::ExitedWithCode(kit::kTimeUp), "Your time is up\\.\r\n\\[closed at 90000\\]");
}

TEST_F(SessionClock, TimeUpCountsKeysForNothing) {
  // Keys keep inactivity away but never add time.
  EXPECT_EXIT(
      {
        start({{20'000, "x"}, {40'000, "y"}, {60'000, "z"}}, 70);
        session.getAnswer("A");
      },
      ::testing::ExitedWithCode(kit::kTimeUp), "\\[closed at 70000\\]");
}

TEST_F(SessionClock, InactivityCountsFromTheLastKey) {
  struct Case {
    const char* name;
    std::deque<Arrival> script;
    int limit;
    const char* closedAt;
  } cases[] = {
      {"default limit", {}, 0, "300000"},
      {"configured limit", {}, 120, "120000"},
      {"a key restarts it", {{60'000, "x"}}, 120, "180000"},
      {"every key does", {{60'000, "x"}, {150'000, "y"}}, 120, "270000"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          start(c.script, -1, c.limit);
          session.getAnswer("A");
        },
        ::testing::ExitedWithCode(kit::kInactivity),
        std::string("No key was pressed for too long\\. Returning you to the board\\.\r\n\\[closed at ") +
            c.closedAt + "\\]");
  }
}

TEST_F(SessionClock, AnAcceptedKeyEndsTheWaitBeforeAnyDeadline) {
  start({{299'000, "b"}}, 600);
  EXPECT_EQ('B', session.getAnswer("AB"));
  EXPECT_EQ(299'000, clock.monotonicMs());
}

TEST_F(SessionClock, ALoneEscapeBecomesAKeyAfterItsTimer) {
  struct Case {
    const char* name;
    std::deque<Arrival> script;
    const char* line;
  } cases[] = {
      // Together the bytes are a cursor key, which never enters a line.
      {"cursor key", {{1000, "\x1b[A\r"}}, ""},
      // With the rest coming after the escape timer, the ESC stands alone
      // and what follows is typed text.
      {"late rest", {{1000, "\x1b"}, {1500, "[A\r"}}, "[A"},
      // Within the timer the rest still completes the cursor key.
      {"rest in time", {{1000, "\x1b"}, {1150, "[A\r"}}, ""},
  };
  for (auto& c : cases) {
    harness::FakeClock caseClock{kWallStart};
    kit::Session s{caseClock};
    s.settings().drop.format = "TEST";
    s.settings().drop.userName = "Pat Elmore";
    s.init(std::make_unique<FakeTransport>(caseClock, c.script, kit::TransportKind::Stdio));
    EXPECT_EQ(c.line, s.inputLine(10, 32, 127)) << c.name;
    s.close();
  }
}

TEST_F(SessionClock, SysopKeysAtTheConsoleEndTheCall) {
  // Alt-H hangs up, Alt-D returns the caller to the board; the same bytes
  // from a remote caller are nothing of the sort.
  EXPECT_EXIT(
      {
        start({{5000, "\x1bh"}}, -1, 0, kit::TransportKind::Local);
        session.getAnswer("A");
      },
      ::testing::ExitedWithCode(kit::kSysopHangup), "The sysop has ended your call\\.\r\n\\[closed at 5000\\]");
  EXPECT_EXIT(
      {
        start({{5000, "\x1b"
                      "D"}},
              -1, 0, kit::TransportKind::Local);
        session.getAnswer("A");
      },
      ::testing::ExitedWithCode(kit::kReturnToBoard), "returning you to the board\\.\r\n\\[closed at 5000\\]");
  EXPECT_EXIT(
      {
        start({{5000, "\x1bh"}, {6000, "a"}}, -1, 0, kit::TransportKind::Stdio);
        std::exit(session.getAnswer("A") == 'A' ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SessionClock, TheConnectionClosingIsTheCarrierLost) {
  EXPECT_EXIT(
      {
        start({{42'000, ""}});
        session.getAnswer("A");
      },
      ::testing::ExitedWithCode(kit::kCarrierLost), "^\\[closed at 42000\\]$");
}

TEST_F(SessionClock, ASignalEndsTheSessionAtItsNextServiceCall) {
  EXPECT_EXIT(
      {
        start({});
        ::raise(SIGUSR1);
        session.service();
      },
      ::testing::ExitedWithCode(kit::kReturnToBoard), "returning you to the board\\.\r\n\\[closed at 0\\]");
}

TEST_F(SessionClock, WaitSecondsEndsAtTheChangeOfTheWholeSecond) {
  start({});
  session.waitSeconds(3);
  // Half a second into a second at the start: 2.5 seconds to the third change.
  EXPECT_EQ(2500, clock.monotonicMs());
  EXPECT_EQ(0, clock.wallMs() % 1000);
  session.waitSeconds(1);
  EXPECT_EQ(3500, clock.monotonicMs());
  session.waitSeconds(0);
  EXPECT_EQ(3500, clock.monotonicMs());
}

TEST_F(SessionClock, WaitSecondsKeepsTheServiceRunning) {
  // A key typed during the wait is kept for the next question, and counts
  // against inactivity.
  start({{1200, "b"}}, -1, 10);
  session.waitSeconds(5);
  EXPECT_EQ(4500, clock.monotonicMs());
  EXPECT_GT(transport->waits, 1) << "the wait went through the service, not one sleep";
  EXPECT_EQ('B', session.getAnswer("B"));
  session.waitSeconds(5);  // 9.5 s, less than ten since the key at 1.2 s
  EXPECT_EQ(9500, clock.monotonicMs());
}

TEST_F(SessionClock, WaitSecondsEndsWithTheCallersTime) {
  EXPECT_EXIT(
      {
        start({}, 30);
        for (;;) session.waitSeconds(1);
      },
      ::testing::ExitedWithCode(kit::kTimeUp), "Your time is up\\.\r\n\\[closed at 30000\\]");
}

TEST_F(SessionClock, WaitSecondsEndsWithInactivity) {
  EXPECT_EXIT(
      {
        start({}, -1, 60);
        session.waitSeconds(3600);
      },
      ::testing::ExitedWithCode(kit::kInactivity), "\\[closed at 60000\\]");
}

}  // namespace
