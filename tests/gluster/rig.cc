/*
 * Finds out whether the two-machine rig is up and maps one fresh directory to its path on each
 * machine. SetUp runs findRig before each test; it fills the Rig from the environment and stops at
 * the first failed check, whose reason ends up in the skip message. The launchers come last, so a
 * Rig is complete only when findRig returned true, and SharedDir relies on that.
 */
#include "tests/gluster/rig.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>

namespace gluster {
namespace {

constexpr long kFuseMagic = 0x65735546;

// An unset variable and an empty one both come back as "", so callers need only one test.
std::string env(const char* name) {
  const char* v = ::getenv(name);
  return v ? v : "";
}

std::string nsenterPath() {
  for (const char* p : {"/usr/bin/nsenter", "/bin/nsenter", "/usr/sbin/nsenter", "/sbin/nsenter"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

bool checkMount(const std::string& path, std::string* why) {
  struct statfs fs;
  if (path.empty() || path[0] != '/') {
    *why = "no mount point given";
    return false;
  }
  if (::statfs(path.c_str(), &fs) != 0) {
    *why = path + " cannot be looked at";
    return false;
  }
  if (static_cast<long>(fs.f_type) != kFuseMagic) {
    *why = path + " is not a FUSE mount";
    return false;
  }
  return true;
}

// The launcher that runs a program on the machine of process `pid`: its host
// name, its process ids and its own /proc to match them (the sanitizers'
// leak check reads /proc for the program's threads). The mounts are the
// same there; "--wd=." keeps the working directory the program was given.
bool machine(const std::string& pid, std::vector<std::string>* launcher, std::string* why) {
  const std::string nsenter = nsenterPath();
  if (nsenter.empty()) {
    *why = "nsenter is missing";
    return false;
  }
  // Signal 0 delivers nothing; kill only reports whether the process can be signalled.
  if (pid.empty() || ::kill(::atoi(pid.c_str()), 0) != 0) {
    *why = "the machine of process '" + pid + "' does not run";
    return false;
  }
  *launcher = {nsenter, "--target", pid, "--uts", "--pid", "--mount", "--wd=.", "--"};
  return true;
}

}  // namespace

bool findRig(Rig* rig, std::string* why) {
  rig->a.mount = env("VELMORA_GLUSTER_A");
  rig->b.mount = env("VELMORA_GLUSTER_B");
  if (rig->a.mount.empty() || rig->b.mount.empty()) {
    *why = "VELMORA_GLUSTER_A and VELMORA_GLUSTER_B are not set";
    return false;
  }
  if (!checkMount(rig->a.mount, why) || !checkMount(rig->b.mount, why)) return false;
  struct stat sa, sb;
  // Two paths into a single mount share a device number, and would pass the probe below without
  // testing anything between machines.
  if (::stat(rig->a.mount.c_str(), &sa) != 0 || ::stat(rig->b.mount.c_str(), &sb) != 0 || sa.st_dev == sb.st_dev) {
    *why = "the two mount points are one mount, not two machines' views";
    return false;
  }
  // The process id keeps runs going on at the same time from sharing a probe file.
  const std::string probe = "/.velmora-probe-" + std::to_string(::getpid());
  harness::writeFile(rig->a.mount + probe, "probe\r\n");
  const bool same = harness::readFile(rig->b.mount + probe) == "probe\r\n";
  ::unlink((rig->a.mount + probe).c_str());
  if (!same) {
    *why = "what is written through " + rig->a.mount + " does not read back through " + rig->b.mount;
    return false;
  }
  return machine(env("VELMORA_GLUSTER_A_PID"), &rig->a.launcher, why) &&
         machine(env("VELMORA_GLUSTER_B_PID"), &rig->b.launcher, why);
}

SharedDir::SharedDir(const Rig& rig) : dir_(support::tempDirIn(rig.a.mount)) {
  // Swaps A's mount prefix for B's: with mounts /m/a and /m/b, /m/a/t1 becomes /m/b/t1.
  b_ = rig.b.mount + a().substr(rig.a.mount.size());
}

void TwoMachines::SetUp() {
  std::string why;
  // A skip in SetUp keeps the test body from running, so tests use rig_ unchecked.
  if (!findRig(&rig_, &why))
    GTEST_SKIP() << "\n*** NO TWO-MACHINE RIG: " << why
                 << ".\n*** These tests need GlusterFS mounted twice; run them with: scripts/gluster run BUILD_DIR\n";
}

}  // namespace gluster
