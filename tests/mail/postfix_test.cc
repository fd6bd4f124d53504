// The tables routing real mail: a private instance of the mail system reads
// the tables the rebuild makes from the alias files.

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <string>
#include <thread>

#include "door/alias/alias_ops.h"
#include "door/alias/name_rules.h"
#include "door/mail/mail_maps.h"
#include "tests/mail/postfix_instance.h"

using namespace velmo;

namespace {

using mailtest::PostfixInstance;
using mailtest::contains;
using mailtest::leftAs;
using mailtest::message;
using mailtest::sentOutside;

// Sleeps to just past the start of the next whole second, so the steps that
// follow fall into one second as far as the machine allows.
void startOfNextSecond() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::this_thread::sleep_for(std::chrono::nanoseconds(1000000000L - now.tv_nsec + 5000000L));
}

// Callers whose default names hold an apostrophe and a doubled period.
constexpr const char* kONeil = "Pat O'Neil";
constexpr const char* kElmore = "Elmore, Pat";

class PostfixRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = mailtest::unavailable();
    if (!why.empty()) GTEST_SKIP() << "SKIPPED, the real mail system cannot run here: " << why;
    std::string err;
    ASSERT_TRUE(mail.start({"pat.elmore", "sam.reed", buildDefaultName(kONeil),
                            buildDefaultName(kElmore)}, &err))
        << err << mail.log();
    board.write("ALIAS.IN", "patty,pat.elmore\r\n");
    board.write("ALIAS.OUT", "pat.elmore,pat.out\r\n");
    setMailMapAliasPaths(settings, board.path() + "/");
    settings.domain = PostfixInstance::kDomain;
    settings.mapsDir = mail.mapsDir();
    settings.postmapCommand = mail.postmapCommand();
    settings.log = [this](std::string_view line) { logged += std::string(line) + "\n"; };
  }

  bool rebuild() {
    std::string err;
    bool ok = rebuildMailMaps(settings, nullptr, &err);
    EXPECT_TRUE(ok) << err << "\n" << logged;
    return ok;
  }

  bool send(const std::string& sender, const std::string& to, const std::string& subject) {
    std::string err;
    bool ok = mail.send(sender, to, message(sender, to, subject), &err);
    EXPECT_TRUE(ok) << err;
    return ok;
  }

  PostfixInstance mail;
  harness::TempDir board;
  MailMapSettings settings;
  std::string logged;
};

TEST_F(PostfixRouting, IncomingAliasReachesTheCallerUntilItIsRemoved) {
  // The removal and the rebuild after it fall into the second of the first
  // rebuild: the mail system must still see the new table.
  startOfNextSecond();
  ASSERT_TRUE(rebuild());
  ASSERT_TRUE(send("sam.reed@bbs.example", "patty@bbs.example", "first to patty"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return mail.mailbox("pat.elmore").size() == 1; }))
      << mail.log();
  const std::string delivered = mail.mailbox("pat.elmore")[0];
  EXPECT_TRUE(contains(delivered, "Subject: first to patty")) << delivered;
  EXPECT_TRUE(contains(delivered, "X-Original-To: patty@bbs.example")) << delivered;
  EXPECT_TRUE(contains(delivered, "Delivered-To: pat.elmore@bbs.example")) << delivered;

  // The caller drops the alias the way the door does, and the tables follow.
  AliasStore store;
  store.aliasIn = settings.aliasIn;
  store.aliasOut = settings.aliasOut;
  ASSERT_EQ(removeOwn(store, {"pat.elmore", 10}, AliasKind::In, "patty").outcome, Outcome::Done);
  ASSERT_TRUE(rebuild());
  EXPECT_FALSE(mailMapsOutOfDate(settings, nullptr));
  ASSERT_TRUE(send("sam.reed@bbs.example", "patty@bbs.example", "second to patty"));

  // The sender gets the non-delivery notice; the caller gets nothing more.
  ASSERT_TRUE(PostfixInstance::waitUntil([&] {
    return contains(mail.log(), "to=<patty@bbs.example>") && contains(mail.log(), "status=bounced");
  })) << mail.log();
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return mail.mailbox("sam.reed").size() == 1; }))
      << mail.log();
  const std::string notice = mail.mailbox("sam.reed")[0];
  EXPECT_TRUE(contains(notice, "MAILER-DAEMON")) << notice;
  EXPECT_TRUE(contains(notice, "patty@bbs.example")) << notice;
  EXPECT_TRUE(contains(notice, "Subject: second to patty")) << notice;
  EXPECT_EQ(mail.mailbox("pat.elmore").size(), 1u) << mail.log();
}

// The sysop's removal of a name held in both files, followed key by key as
// velmoset --remove does it, within the second of the tables' last change:
// the name is refused at once, and the caller's other addresses still
// deliver, the reply to the outgoing alias among them.
TEST_F(PostfixRouting, TheSysopsRemovalStopsTheNameAndTheRestStillDeliver) {
  board.write("ALIAS.IN", "patty,pat.elmore\r\npat.two,pat.elmore\r\n");
  board.write("ALIAS.OUT", "pat.elmore,pat.two\r\nsam.reed,sam.out\r\n");
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(250, mail.rcptReply("friend@elsewhere.example", "pat.two@bbs.example")) << mail.log();
  startOfNextSecond();
  AliasStore store;
  store.aliasIn = settings.aliasIn;
  store.aliasOut = settings.aliasOut;
  const RemovedEverywhere removed = removeEverywhere(store, "pat.two");
  ASSERT_EQ(removed.outcome, Outcome::Done);
  EXPECT_EQ(removed.removedIn + removed.removedOut, 2);
  MailMapReport report;
  std::string err;
  ASSERT_TRUE(updateMailMaps(settings, removed.changes, &report, &err)) << err << logged;
  EXPECT_FALSE(report.rebuilt);
  EXPECT_FALSE(mailMapsOutOfDate(settings, nullptr));
  EXPECT_EQ(550, mail.rcptReply("friend@elsewhere.example", "pat.two@bbs.example")) << mail.log();
  EXPECT_EQ(250, mail.rcptReply("friend@elsewhere.example", "patty@bbs.example")) << mail.log();
  EXPECT_EQ(250, mail.rcptReply("friend@elsewhere.example", "sam.out@bbs.example")) << mail.log();
  ASSERT_TRUE(send("friend@elsewhere.example", "sam.out@bbs.example", "reply to sam"));
  ASSERT_TRUE(send("friend@elsewhere.example", "patty@bbs.example", "to patty"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return mail.mailbox("sam.reed").size() == 1; })) << mail.log();
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return mail.mailbox("pat.elmore").size() == 1; })) << mail.log();
  EXPECT_FALSE(contains(mail.log(), "status=bounced")) << mail.log();
}

TEST_F(PostfixRouting, OutgoingMailLeavesUnderTheOutgoingAlias) {
  ASSERT_TRUE(rebuild());
  ASSERT_TRUE(send("pat.elmore@bbs.example", "friend@elsewhere.example", "from pat"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return sentOutside(mail.log()) == 1; })) << mail.log();
  ASSERT_EQ(mail.sunk().size(), 1u);
  const std::string left = mail.sunk()[0];
  // The envelope sender as the outside server was told it, and the header.
  EXPECT_TRUE(leftAs(left, "pat.out@bbs.example")) << left;
  EXPECT_TRUE(contains(left, "Subject: from pat")) << left;
  EXPECT_FALSE(contains(left, "pat.elmore")) << left;

  // A caller without an outgoing alias keeps the default address.
  ASSERT_TRUE(send("sam.reed@bbs.example", "friend@elsewhere.example", "from sam"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return sentOutside(mail.log()) == 2; })) << mail.log();
  ASSERT_EQ(mail.sunk().size(), 2u);
  std::string sam = mail.sunk()[0] + mail.sunk()[1];
  EXPECT_TRUE(contains(sam, "X-Mail-Args: <sam.reed@bbs.example>")) << sam;
}

// The default names the door builds from these callers' names, with aliases
// the door accepts, route both ways through the tables.
TEST_F(PostfixRouting, DefaultNamesWithApostropheAndDoubledPeriodRouteBothWays) {
  const std::string oneil = buildDefaultName(kONeil), elmore = buildDefaultName(kElmore);
  ASSERT_EQ(oneil, "pat.o'neil");
  ASSERT_EQ(elmore, "elmore..pat");
  for (const char* alias : {"oneil.in", "oneil.out", "elmore.in", "elmore.out"})
    ASSERT_EQ(aliasNameFault(alias), NameFault::None) << alias;
  board.write("ALIAS.IN", "oneil.in," + oneil + "\r\nelmore.in," + elmore + "\r\n");
  board.write("ALIAS.OUT", oneil + ",oneil.out\r\n" + elmore + ",elmore.out\r\n");
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(logged, "");  // no line left out

  ASSERT_TRUE(send("sam.reed@bbs.example", "oneil.in@bbs.example", "to o'neil"));
  ASSERT_TRUE(send("sam.reed@bbs.example", "elmore.in@bbs.example", "to elmore"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] {
    return mail.mailbox(oneil).size() == 1 && mail.mailbox(elmore).size() == 1;
  })) << mail.log();
  EXPECT_TRUE(contains(mail.mailbox(oneil)[0], "Subject: to o'neil")) << mail.mailbox(oneil)[0];
  EXPECT_TRUE(contains(mail.mailbox(oneil)[0], "X-Original-To: oneil.in@bbs.example"));
  EXPECT_TRUE(contains(mail.mailbox(elmore)[0], "Subject: to elmore")) << mail.mailbox(elmore)[0];
  EXPECT_TRUE(contains(mail.mailbox(elmore)[0], "X-Original-To: elmore.in@bbs.example"));

  // Sent from the default address as the door shows it, the mail leaves
  // under the outgoing alias.
  ASSERT_TRUE(send(oneil + "@bbs.example", "friend@elsewhere.example", "from o'neil"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return sentOutside(mail.log()) == 1; })) << mail.log();
  ASSERT_TRUE(send(elmore + "@bbs.example", "friend@elsewhere.example", "from elmore"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return sentOutside(mail.log()) == 2; })) << mail.log();
  ASSERT_EQ(mail.sunk().size(), 2u);
  const std::string both = mail.sunk()[0] + mail.sunk()[1];
  EXPECT_TRUE(leftAs(both, "oneil.out@bbs.example")) << both;
  EXPECT_TRUE(leftAs(both, "elmore.out@bbs.example")) << both;
  EXPECT_FALSE(contains(both, "neil@bbs.example")) << both;
  EXPECT_FALSE(contains(both, "pat\"@bbs.example")) << both;
}

TEST_F(PostfixRouting, CompilerRefusalIsReportedAndTheOldTableStays) {
  ASSERT_TRUE(rebuild());
  // The configuration directory the compiler is pointed at does not exist.
  settings.postmapCommand = "/usr/sbin/postmap -c " + board.path() + "/no-such-etc";
  std::string err;
  EXPECT_FALSE(rebuildMailMaps(settings, nullptr, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_TRUE(contains(logged, "postmap")) << logged;
  ASSERT_TRUE(send("sam.reed@bbs.example", "patty@bbs.example", "still routed"));
  ASSERT_TRUE(PostfixInstance::waitUntil([&] { return mail.mailbox("pat.elmore").size() == 1; }))
      << mail.log();
}

}  // namespace
