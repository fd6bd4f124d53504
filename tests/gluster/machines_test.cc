// Doors on two machines sharing the alias directory over the network file
// system: the load test of the stress tests with eight nodes on each
// machine, and the kill test with the writer on one machine while the other
// reads. The same runs and checks as on tmpfs (tests/stress/scenarios.h).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "tests/gluster/rig.h"
#include "tests/stress/scenarios.h"
#include "tests/stress/worker.h"

namespace {

using gluster::SharedDir;
using gluster::TwoMachines;

std::string hostOf(const std::vector<std::string>& launcher) {
  harness::Process p;
  harness::RunOptions o;
  o.argv = launcher;
  o.argv.push_back("/bin/sh");
  o.argv.push_back("-c");
  o.argv.push_back("hostname; echo $$");
  o.pipes = true;
  if (!p.start(o) || p.wait(10000) != 0) return "<failed>";
  return p.output();
}

TEST_F(TwoMachines, EachMachineHasAHostNameAndProcessIdsOfItsOwn) {
  const std::string a = hostOf(rig_.a.launcher), b = hostOf(rig_.b.launcher), here = hostOf({});
  ASSERT_NE(a, "<failed>");
  ASSERT_NE(b, "<failed>");
  const auto name = [](const std::string& out) { return out.substr(0, out.find('\n')); };
  EXPECT_NE(name(a), name(b));
  EXPECT_NE(name(a), name(here));
  EXPECT_NE(name(b), name(here));
  // Process ids counted on each machine alone are small.
  const auto pid = [](const std::string& out) { return std::atol(out.c_str() + out.find('\n') + 1); };
  EXPECT_LT(pid(a), 10000) << a;
  EXPECT_LT(pid(b), 10000) << b;
}

TEST_F(TwoMachines, SixteenNodesEightOnEachMachineLoseNothing) {
  // The same run on tmpfs first, as the measure the shared one is read against.
  stress::LoadTally local, shared;
  {
    stress::Board board(16, stress::Medium::Tmpfs);
    local = stress::runLoad(board, 50, "tmpfs, 16 nodes on this machine");
  }
  {
    stress::Board board(16, std::vector<stress::Site>{rig_.a, rig_.b});
    // Every change holds both alias files' locks, and each step of it is a
    // round trip to the server here: at machine speed the queue for
    // ALIAS.IN's lock is longer than the load's 3 s of waits, so the doors
    // here wait as long as 7.5 s (a second of 500 ms) before they answer
    // busy. A caller at human speed waits 15 whole seconds.
    stress::LoadAlongside slower;
    slower.secondMs = 500;
    shared = stress::runLoad(board, 50, "GlusterFS, 8 nodes on each of two mounts", slower);
  }
  if (local.seconds > 0)
    std::printf("load test: GlusterFS %.1f s, tmpfs %.1f s (%.2f times)\n", shared.seconds, local.seconds,
                shared.seconds / local.seconds);
}

TEST_F(TwoMachines, WriterKilledOnOneMachineWhileTheOtherReads) {
  SharedDir dir(rig_);
  ASSERT_EQ(::mkdir((dir.a() + "/uucp").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir.a() + "/trial").c_str(), 0755), 0);
  // The kills must land before and after a change about equally often: how
  // long one change takes through this file system, measured on a copy.
  harness::writeFile(dir.a() + "/trial/ALIAS.IN", stress::baseLines(300));
  harness::writeFile(dir.a() + "/trial/ALIAS.OUT", "");  // every change reads both files
  const auto started = std::chrono::steady_clock::now();
  auto trial = stress::startWorkerOn(rig_.a.launcher, {"toggle", dir.a() + "/trial/ALIAS.IN", "caller.01", "tmp", "10"}, 1);
  ASSERT_NE(trial, nullptr);
  ASSERT_EQ(trial->wait(60000), 0) << trial->errors();
  const double perChangeUs =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count() / 20;

  stress::KillRounds k;
  k.writerFile = dir.a() + "/uucp/ALIAS.IN";
  harness::writeFile(dir.a() + "/uucp/ALIAS.OUT", "");  // every change reads both files
  k.readerFile = dir.b() + "/uucp/ALIAS.IN";
  k.aliasDir = dir.b() + "/uucp";
  k.launcher = rig_.a.launcher;
  k.maxDelayUs = 25000 + static_cast<int>(4 * perChangeUs);
  k.readMeanwhile = true;
  std::printf("one change takes about %.1f ms through the mount; kills within %.1f ms of the start\n",
              perChangeUs / 1000, k.maxDelayUs / 1000.0);
  stress::killWriterRounds(k);
}

}  // namespace
