// The doors' lock files between two machines on the shared file system: the
// kernel lock a holder keeps on its lock file is seen from the other machine,
// so a holder killed on one machine lets the other in at once, and a live
// holder, even one stopped, is never taken over.
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/gluster/rig.h"
#include "tests/stress/worker.h"
#include "tests/support/lock_report.h"

namespace {

using gluster::SharedDir;
using gluster::TwoMachines;

using Report = support::LockReport;
const auto& findReport = support::findLockReport;

// A lock_holder on one machine; `fast` runs it with a second of 100 ms.
struct Node {
  bool start(const stress::Site& site, const std::vector<std::string>& args, bool fast = false) {
    harness::RunOptions o;
    o.argv = site.launcher;
    o.argv.push_back(LOCK_HOLDER_PATH);
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    if (fast) o.env = {{"VELMORA_TEST_SECOND_MS", "100"}};
    o.pipes = true;
    return p.start(o);
  }
  Report waitReport(const std::string& tag, int timeoutMs = 20000) { return support::waitLockReport(p, tag, timeoutMs); }
  harness::Process p;
};

TEST_F(TwoMachines, AHolderKilledOnOneMachineLetsTheOtherInWithinASecond) {
  SharedDir dir(rig_);
  Node holder, next;
  ASSERT_TRUE(holder.start(rig_.a, {"nokit", dir.a() + "/ALIAS.IN", "60000"}));
  ASSERT_TRUE(holder.waitReport("LOCKED").seen) << holder.p.errors();
  ASSERT_TRUE(next.start(rig_.b, {"nokit", dir.b() + "/ALIAS.IN", "100"}));
  ASSERT_TRUE(next.waitReport("STARTED").seen) << next.p.errors();
  next.p.drain(2000);
  EXPECT_FALSE(findReport(next.p.errors(), "LOCKED").seen) << "B took over A's live lock";
  const std::int64_t killedAt = platform::realClock().wallMs();
  stress::signalInnermost(holder.p, SIGKILL);
  Report locked = next.waitReport("LOCKED");
  ASSERT_TRUE(locked.seen) << next.p.errors();
  std::printf("kill -9 on A to B holding the lock: %lld ms\n", static_cast<long long>(locked.ms - killedAt));
  EXPECT_LT(locked.ms - killedAt, 1000) << "B was not in within a second";
  EXPECT_EQ("Held", locked.result);
  EXPECT_EQ(1, locked.held);
  holder.p.wait(10000);
  EXPECT_EQ(0, next.p.wait(20000)) << next.p.errors();
  EXPECT_FALSE(stress::fileExists(dir.a() + "/ALIAS.IX"));
}

TEST_F(TwoMachines, ALiveHolderOnOneMachineIsNeverTakenOverFromTheOther) {
  SharedDir dir(rig_);
  // Working on: B waits until A lets go.
  {
    Node holder, next;
    ASSERT_TRUE(holder.start(rig_.a, {"nokit", dir.a() + "/ALIAS.IN", "7000"}));
    ASSERT_TRUE(holder.waitReport("LOCKED").seen) << holder.p.errors();
    ASSERT_TRUE(next.start(rig_.b, {"nokit", dir.b() + "/ALIAS.IN", "100"}));
    Report released = holder.waitReport("RELEASING");
    Report unlocked = holder.waitReport("UNLOCKED");
    Report locked = next.waitReport("LOCKED");
    ASSERT_TRUE(released.seen && unlocked.seen && locked.seen) << holder.p.errors() << next.p.errors();
    EXPECT_EQ(1, released.held) << "B took over A's live lock";
    EXPECT_GE(locked.ms, released.ms) << "two holders at once";
    EXPECT_EQ("Held", locked.result);
    EXPECT_EQ(0, holder.p.wait(20000));
    EXPECT_EQ(0, next.p.wait(20000));
  }
  // Stopped: B finds the files busy, again and again, and A keeps its lock.
  {
    Node holder;
    ASSERT_TRUE(holder.start(rig_.a, {"nokit", dir.a() + "/ALIAS.IN", "500"}));
    ASSERT_TRUE(holder.waitReport("LOCKED").seen) << holder.p.errors();
    stress::signalInnermost(holder.p, SIGSTOP);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      Node other;
      ASSERT_TRUE(other.start(rig_.b, {"nokit", dir.b() + "/ALIAS.IN", "0"}, true));
      Report got = other.waitReport("LOCKED");
      ASSERT_TRUE(got.seen) << other.p.errors();
      EXPECT_EQ("Busy", got.result);
      EXPECT_EQ(0, other.p.wait(20000));
    }
    // The launcher stops itself when its child stops (as a shell's job
    // would): both go on.
    stress::signalInnermost(holder.p, SIGCONT);
    holder.p.signal(SIGCONT);
    Report released = holder.waitReport("RELEASING");
    ASSERT_TRUE(released.seen) << holder.p.errors();
    EXPECT_EQ(1, released.held) << "A lost its lock while stopped";
    EXPECT_EQ(0, holder.p.wait(20000));
  }
  EXPECT_FALSE(stress::fileExists(dir.a() + "/ALIAS.IX"));
}

}  // namespace
