// The command line: what checkArguments puts into the kit's settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/app/program_state.h"
#include "door/app/startup.h"
#include "kit/door_kit.h"

using namespace velmo;

namespace {

struct ArgumentCase {
  // Each row gives the arguments and the settings expected from them. The IRQ is the leading
  // number modulo 256, so 260 gives 4 and -1 gives 255, while text without a number gives 0.
  std::vector<std::string> args;  // after the program name
  Arguments result;
  const char* configFile;
  int irq;
};

TEST(CheckArguments, ConfigurationFileAndIrqArgument) {
  const ArgumentCase cases[] = {
      {{"DOOR.CFG"}, Arguments::Run, "DOOR.CFG", 0},
      {{"/bbs/Door.Cfg", "5"}, Arguments::Run, "/bbs/Door.Cfg", 5},
      {{"DOOR.CFG", "260"}, Arguments::Run, "DOOR.CFG", 4},
      {{"DOOR.CFG", "abc"}, Arguments::Run, "DOOR.CFG", 0},
      {{"DOOR.CFG", "  7x"}, Arguments::Run, "DOOR.CFG", 7},
      {{"DOOR.CFG", "-1"}, Arguments::Run, "DOOR.CFG", 255},
      {{"DOOR.CFG", "65543"}, Arguments::Run, "DOOR.CFG", 7},  // low 8 bits, however long the number
      {{"DOOR.CFG", "LOCALX"}, Arguments::Run, "DOOR.CFG", 0},
      {{"DOOR.CFG", "3", "ignored"}, Arguments::Run, "DOOR.CFG", 3},
      {{"LOCAL"}, Arguments::Run, "LOCAL", 0},
  };
  for (const ArgumentCase& c : cases) {
    kit::Session session;
    ProgramState program;
    // checkArguments is handed only the program, so the session must be hooked in here for its
    // settings to be readable below.
    program.door.kit = &session;
    std::vector<std::string> all = {"velmo"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of "all", which must not grow or go away before the call.
    for (std::string& a : all) argv.push_back(a.data());
    // The closing null ends argv as in a real main and is not counted in the argument count.
    argv.push_back(nullptr);
    SCOPED_TRACE(all.size() > 1 ? all[1] + " " + (all.size() > 2 ? all[2] : "") : "");
    EXPECT_EQ(c.result, checkArguments(program, static_cast<int>(all.size()), argv.data()));
    const kit::KitSettings& s = session.settings();
    EXPECT_EQ(c.configFile, s.configFileName);
    EXPECT_EQ(c.irq, s.serialIrq);
    EXPECT_FALSE(s.localMode) << "only a second argument LOCAL selects local mode";
    EXPECT_TRUE(s.useConfigFile);
    EXPECT_TRUE(static_cast<bool>(s.keywordHandler));
  }
}

}  // namespace
