#include "setup/flow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/ascii.h"
#include "platform/atomic_replace.h"
#include "platform/exclusive_create.h"
#include "platform/unique_fd.h"
#include "setup/config_file.h"
#include "setup/console/console.h"
#include "setup/questions.h"

namespace setup {
namespace {

constexpr char kDefaultName[] = "VELMO.CFG";

bool openableReadWrite(const std::string& name) {
  platform::UniqueFd fd(::open(name.c_str(), O_RDWR | O_CLOEXEC));
  return fd.valid();
}

// A new name is good when a file of that name can be made; the test file
// goes again at once, so nothing exists until the save.
bool creatable(const std::string& name) {
  if (platform::exclusiveCreate(name) != platform::CreateResult::Created) return false;
  ::unlink(name.c_str());
  return true;
}

void menuItem(SetupState& s, const char* letter, const char* label, const std::string& value) {
  s.con->setAttr(0x09);
  s.con->print(std::string("\n                 ") + letter + ")   ");
  s.con->setAttr(0x0A);
  s.con->print(label);
  s.con->setAttr(0x0B);
  s.con->print("    " + value);
}

void drawMenu(SetupState& s) {
  clearWorkArea(s);
  s.con->setAttr(0x0C);
  s.con->print("\n                            Double checking.\n");
  menuItem(s, "A", "Path to Drop File :=", s.dropPath);
  menuItem(s, "B", "BBS Name          :=", s.bbsName);
  menuItem(s, "C", "SysOps Name       :=", s.sysopName);
  menuItem(s, "E", "# of in Aliases   :=", s.maxInText);
  menuItem(s, "F", "ALIAS.??? Path    :=", s.aliasPath);
  menuItem(s, "G", "Domain Name       :=", s.domainName);
  menuItem(s, "H", "Anything before   :=", s.beforeText);
  s.con->setAttr(0x09);
  s.con->print("\n                 I)   ");
  s.con->setAttr(0x0A);
  s.con->print(s.envWanted ? "Using Environment %PCBDRIVE%%PCBDIR% for drop file path."
                           : "NOT Using Environment variables for drop file path.");
  s.con->print("\n\n               ESC)   ");
  s.con->setAttr(0x0A);
  s.con->print("Abort.  Quit without saving");
  s.con->setAttr(0x09);
  s.con->print("\n                 Q)   ");
  s.con->setAttr(0x0A);
  s.con->print("Quit Modifying");
  s.con->setAttr(0x0C);
  s.con->print("\n\n      Press the Letter of the Item to change or Q to quit and save.");
}

// The refusal is kept on the row below the prompt until the next key, where
// the operator can see it.
void refuseKey(SetupState& s) {
  auto& screen = s.con->screen();
  int row = screen.row(), col = screen.col();
  long scrolls = screen.scrolls();
  s.con->print("\nNot a Vaild Letter.");
  s.con->moveTo(row - static_cast<int>(screen.scrolls() - scrolls), col);
}

void abortRun(SetupState& s) {
  s.con->setAttr(0x0C);
  s.con->moveTo(0, 0);
  s.con->clearToEnd();
  s.con->print("\nAborting without saving any changes to the file.");
  s.con->print("\nYou need to run the program again if you wanted to save it.");
}

void writeFailed(SetupState& s) {
  s.con->setAttr(0x84);
  s.con->print("ERROR!!");
  s.con->setAttr(0x0B);
  s.con->print("\nAn error has occured creating the data file");
  s.con->print("\nRe-run Setup program to try again.  If fails again,");
  s.con->print("look in file named SYSOP.DOC and create the file manually");
}

// Every write and the close must succeed before the new file takes the old
// one's place; a target we may not write to is refused as "w" would be.
bool saveFile(const SetupState& s) {
  std::string target = s.configName;
  if (platform::pathExists(target) && ::access(target.c_str(), W_OK) != 0) return false;
  // A linked file is replaced where it really lies, and the link stays.
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(target.c_str(), nullptr);
    if (!real) return false;
    target = real;
    std::free(real);
  }
  platform::AtomicFile file;
  if (!file.begin(target, "")) return false;
  if (!file.write(configText(s))) return false;
  return file.commit();
}

void batchHint(SetupState& s) {
  const std::string& name = s.configName;
  s.con->setAttr(0x0B);
  s.con->print(" SUCCESS!\n");
  s.con->print("OK, now you need to create your batch file");
  s.con->print("\nto load the door.  Because of so much variation");
  s.con->print("\nyou will need to create this in a text editor.");
  s.con->print("\nThis is the kind of file you must create for all doors");
  s.con->print("\n An example file would go like this:\n");
  s.con->setAttr(0x09);
  s.con->print("\nCD \\PCB\\DOORS\\VELMO\nVELMO " + name);
  s.con->print("\nCD \\PCB\nBOARD");
  s.con->setAttr(0x0B);
  s.con->print("\n\nIf you use a non-standard IRQ you may specify it on the command line");
  s.con->print("\n  like this:  VELMO " + name + " 5");
  s.con->print("\nYou may use it locally like this: VELMO " + name + " LOCAL");
  s.con->setAttr(0x09);
  s.con->print("\n\n           Hope you and your users enjoy VELMORA!");
  s.con->print("\n                        Press any key to exit");
}

void newFileIntro(SetupState& s) {
  s.con->print("\n\nThis utility will create a filenamed " + s.configName +
               " in the current directory");
  s.con->print("\nYou will use this file in your batch file to call up the door.");
  s.con->setAttr(0x0D);
  s.con->print("\nYou can rename this file to anything you want, just be sure to");
  s.con->print("\nspecify the correct filename on the command line to load the door");
}

}  // namespace

void drawTitle(SetupState& s) {
  console::Console& con = *s.con;
  con.moveTo(0, 0);
  con.setAttr(0x07);
  con.clearToEnd();
  int right = con.screen().cols() - 1;
  con.putCell(0, 0, 0xC9, 0x1F);
  con.putCell(0, right, 0xBB, 0x1F);
  con.putCell(2, 0, 0xC8, 0x1F);
  con.putCell(2, right, 0xBC, 0x1F);
  for (int c = 1; c < right; ++c) {
    con.putCell(0, c, 0xCD, 0x1F);
    con.putCell(2, c, 0xCD, 0x1F);
    con.putCell(1, c, ' ', 0x1F);
  }
  con.putCell(1, 0, 0xBA, 0x1F);
  con.putCell(1, right, 0xBA, 0x1F);
  con.moveTo(1, 27);
  con.setAttr(0x1B);
  con.print("Velmora Setup Utility\n");
  con.setAttr(0x0B);
}

void chooseConfigFile(SetupState& s, int argc, char** argv) {
  // The name is used as given: file names keep their case here.
  if (argc == 2) {
    s.configName = argv[1];
    return;
  }
  for (;;) {
    s.con->print("\n\n\nEnter the configuration file name you want to edit/create below.");
    s.con->setAttr(0x0D);
    s.con->print("\n<ENTER>");
    s.con->setAttr(0x0B);
    s.con->print(" = VELMO.CFG  => ");
    s.con->setAttr(0x0A);
    s.con->readLine(s.configName, kFieldWidth);
    if (s.configName.empty()) {
      s.configName = kDefaultName;
      return;
    }
    if (openableReadWrite(s.configName) || creatable(s.configName)) return;
    s.con->setAttr(0x0C);
    s.con->print("\nCannot created a file named " + s.configName + ", please try again!");
  }
}

void askAllQuestions(SetupState& s) {
  askDropPath(s);
  askUseEnv(s);
  askBbsName(s);
  askSysopName(s);
  clearWorkArea(s);
  askDomain(s);
  askMaxIn(s);
  askAliasPath(s);
  askBeforeName(s);
  clearWorkArea(s);
}

int reviewMenu(SetupState& s) {
  bool refused = false;
  for (;;) {
    drawMenu(s);
    if (refused) refuseKey(s);
    refused = false;
    int key = s.con->readKeyQuiet();
    if (key == 0) {
      // A cursor or function key: its second code is no letter of ours.
      s.con->readKeyQuiet();
      refused = true;
      continue;
    }
    key = platform::upperKey(key);
    if (key == 27) {
      abortRun(s);
      return 1;
    }
    void (*ask)(SetupState&) = nullptr;
    switch (key) {
      case 'A': ask = askDropPath; break;
      case 'B': ask = askBbsName; break;
      case 'C': ask = askSysopName; break;
      case 'E': ask = askMaxIn; break;
      case 'F': ask = askAliasPath; break;
      case 'G': ask = askDomain; break;
      case 'H': ask = askBeforeName; break;
      case 'I': ask = askUseEnv; break;
      case 'Q': clearWorkArea(s); return 0;
      default: refused = true; continue;
    }
    clearWorkArea(s);
    ask(s);
  }
}

int writeConfig(SetupState& s) {
  s.con->print("\nCreating " + s.configName + " ...");
  if (!saveFile(s)) {
    writeFailed(s);
    return 1;
  }
  batchHint(s);
  s.con->readKeyQuiet();
  return 0;
}

int runSetup(int argc, char** argv, const TrashCanOffer& trashCan) {
  console::Console con;
  if (!con.start()) return 1;
  SetupState s;
  s.con = &con;
  s.trashCan = trashCan;
  drawTitle(s);
  chooseConfigFile(s, argc, argv);
  clearWorkArea(s);
  // An existing file fills the answers and nothing is asked; a new one is
  // introduced (and cleared away at once) and every question asked.
  bool existing = openableReadWrite(s.configName) && readExistingConfig(s);
  if (!existing) {
    newFileIntro(s);
    clearWorkArea(s);
    askAllQuestions(s);
  } else if (!s.maxInText.empty() && !maxInAccepted(s.maxInText)) {
    // A number of aliases the door would not take as written (65537 is
    // ten to it) is asked again before the file can be saved.
    askMaxIn(s);
  }
  if (reviewMenu(s) == 0) writeConfig(s);
  // Every way out ends here (the console restores the terminal): the abort
  // and a failed write end with status 0 as a finished run does.
  return 0;
}

}  // namespace setup
