#pragma once
// The two-machine rig the multi-machine tests run on: one network file
// system mounted twice on this host (each mount one machine's view of the
// shared directory) and per machine a host name and process ids of its own.
// scripts/gluster sets it up and passes it in the environment:
//   VELMORA_GLUSTER_A, VELMORA_GLUSTER_B          the two mount points
//   VELMORA_GLUSTER_A_PID, VELMORA_GLUSTER_B_PID  a process on each machine

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/harness/process.h"
#include "tests/stress/board.h"

namespace gluster {

struct Rig {
  stress::Site a, b;  ///< machine A's and machine B's mount and launcher
};

/// The rig named by the environment, checked: both mounts are FUSE mounts
/// of one file system (a file written through A reads back through B) and
/// both machines run. False with the reason when it is not up.
bool findRig(Rig* rig, std::string* why);

/// A fresh directory on the shared file system, as each machine sees it.
class SharedDir {
 public:
  explicit SharedDir(const Rig& rig);
  const std::string& a() const { return dir_->path(); }
  const std::string& b() const { return b_; }

 private:
  std::unique_ptr<harness::TempDir> dir_;
  std::string b_;
};

/// The fixture of every multi-machine test: skips, loudly, when the rig is
/// not up.
class TwoMachines : public ::testing::Test {
 protected:
  void SetUp() override;
  Rig rig_;
};

}  // namespace gluster
