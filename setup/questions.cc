#include "setup/questions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kit/config/keywords.h"
#include "platform/ascii.h"
#include "platform/atomic_replace.h"
#include "platform/exclusive_create.h"
#include "platform/numbers.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"
#include "setup/console/console.h"

namespace setup {
namespace {

using platform::upperKey;

// A single key; the second code of a cursor or function key is dropped, so
// that it cannot be taken for a letter by whatever reads next.
int readKey(SetupState& s) {
  int key = s.con->readKeyQuiet();
  if (key == 0) s.con->readKeyQuiet();
  return key;
}

// A refusal would vanish under the repeated question at once; it is shown on
// the row below the prompt instead, while the new answer is typed.
void holdBelowPrompt(SetupState& s, std::uint8_t attr, const std::string& text) {
  auto& screen = s.con->screen();
  int row = screen.row(), col = screen.col();
  long scrolls = screen.scrolls();
  std::uint8_t was = screen.attr();
  s.con->setAttr(attr);
  s.con->print(text);
  // Printing at the bottom scrolls the prompt up with the rest.
  s.con->moveTo(row - static_cast<int>(screen.scrolls() - scrolls), col);
  s.con->setAttr(was);
}

// What questions G and H say to an answer the door would refuse, by the
// registry's rule for the keyword; empty when the answer is taken.
std::string refusalOf(kit::KeywordId keyword, const std::string& answer, const char* notUsable) {
  const kit::ValueRule rule = kit::keywordOf(keyword).rule;
  std::string refusal;
  switch (kit::judgeValue(rule, answer)) {
    case kit::ValueVerdict::TooLong:
      // Built by appending, as the refusal of question E.
      refusal.assign("\nLonger than ");
      refusal += std::to_string(kit::longestValue(rule));
      refusal += " characters!!  Try again!";
      break;
    case kit::ValueVerdict::NotUsable: refusal.assign(notUsable); break;
    default: break;
  }
  return refusal;
}

// An alias file counts as present when it is a regular file we can read.
bool aliasFilePresent(const std::string& path) {
  platform::UniqueFd fd;
  return platform::openRegularFile(path, fd) == platform::Status::Ok;
}

// Offers to create a missing alias file. Returns true when the file is
// there afterwards; false sends the operator back to the path question.
bool offerAliasFile(SetupState& s, const std::string& path, bool first) {
  if (aliasFilePresent(path)) return true;
  clearWorkArea(s);
  s.con->setAttr(first ? 0x0C : 0x0D);
  s.con->print((first ? "\n\n\nCannot open file " : "\n\nCannot open file ") + path +
               " to see if it is valid");
  s.con->print("\nThe Velmora program will not work without this");
  s.con->print("\nfile being there.  Would you like to create it now, or");
  s.con->print("\nre-enter path");
  s.con->setAttr(0x09);
  s.con->print("\nC)reate it now, R)enter path -> ");
  if (waitKeyIn(s, "CR") != 'C') return false;
  // Never "w" on a name that exists: a file we could not read may still
  // hold the board's aliases.
  if (platform::exclusiveCreate(path) == platform::CreateResult::Created) {
    ++s.aliasFilesCreated;
    return true;
  }
  s.con->setAttr(0x84);
  s.con->print("\n\nCannot create file, enter a good path, if invalid.");
  return false;
}

// New alias files on a board without a retired-names file: the operator is
// offered one that holds the role names, so that the mail system's own
// addresses stay out of callers' hands for every program reading the file.
void offerTrashCan(SetupState& s) {
  const TrashCanOffer& offer = s.trashCan;
  if (offer.names.empty() || offer.fileName.empty() || platform::pathExists(offer.fileName)) return;
  std::string shown;
  for (std::size_t i = 0; i < offer.names.size() && i < 2; ++i) shown += offer.names[i] + ", ";
  s.con->setAttr(0x0B);
  s.con->print("\n\nCreate " + offer.fileName + " with the standard role names (" + shown + "...)? (Y/N) ");
  if (waitKeyIn(s, "YN") != 'Y') return;
  std::string content;
  for (const std::string& name : offer.names) content += name + "\r\n";
  std::string err;
  if (platform::atomicReplace(offer.fileName, content, &err)) return;
  s.con->setAttr(0x84);
  s.con->print("\n\nCannot create " + offer.fileName + ": " + err);
  s.con->print("\n\nPress <ENTER> to continue");
  waitKeyIn(s, "\n\r");
}

void spacesWarning(SetupState& s) {
  s.con->setAttr(0x0C);
  s.con->print("\n\nThe Software detected the presence of the file(s).\n");
  s.con->print("\nIt is important that if those files have already had names");
  s.con->print("\nand aliases in it, that you do not have extra spaces all over it");
  s.con->print("\nThey should be like alias,pat.elmore without spaces after the comma.");
  s.con->print("\nThe program will not function properly if the spaces are there");
  s.con->print("\n\nPress <ENTER> to continue");
  waitKeyIn(s, "\n\r");
}

}  // namespace

int leadingNumber(std::string_view text) {
  return platform::readLeadingIntSaturated(text, platform::NumberLead::WhiteSpace);
}

bool maxInAccepted(std::string_view text) {
  int number = leadingNumber(text);
  return number >= 1 && number <= kMostIncomingAliases;
}

void clearWorkArea(SetupState& s) {
  s.con->moveTo(3, 0);
  s.con->clearToEnd();
}

int waitKeyIn(SetupState& s, std::string_view keys) {
  for (;;) {
    s.con->screen().showCursorAtLogical();
    int key = s.con->readKeyEcho();
    if (key == 0) {
      s.con->readKeyQuiet();
      return 0;
    }
    key = upperKey(key);
    if (key < 0x100 && keys.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

void askDropPath(SetupState& s) {
  s.con->setAttr(0x0F);
  s.con->print("\nEnter the path to the location of where your BBS places");
  s.con->print("\nits door data files when created..  You can put in the drop");
  s.con->print("\nfile name also, or it will pick the latest one found there if");
  s.con->print("\nyou do not specify the actual filname to look for.");
  s.con->print("\nIf you want to use environment variables, enter anything here and answer");
  s.con->print("\nY to the next questions, else input the path here..");
  s.con->setAttr(0x0D);
  s.con->print("\nHave PCBoard create a DOOR.SYS file for the drop file.");
  s.con->setAttr(0x0F);
  s.con->print("\nie.  C:\\PCB\\");
  s.con->setAttr(0x0B);
  s.con->print("\nPath -> ");
  // Paths keep their case on this system: stored as typed.
  s.con->readLine(s.dropPath, kFieldWidth);
}

void askBbsName(SetupState& s) {
  s.con->setAttr(0x05);
  s.con->print("\n\n Enter the name of your BBS -> ");
  // The door shows the name to callers in the PC character set, byte for
  // byte as the file holds it.
  s.con->readLine(s.bbsName, kFieldWidth, console::LineForm::Cp437);
}

void askSysopName(SetupState& s) {
  s.con->setAttr(0x09);
  s.con->print("\n\n Enter the SYSOP's name of " + s.bbsName + ".\n  First and Last names -> ");
  // The door builds the sysop's default name from the PC letters.
  s.con->readLine(s.sysopName, kFieldWidth, console::LineForm::Cp437);
}

void askDomain(SetupState& s) {
  std::string refusal;
  for (;;) {
    s.con->setAttr(0x09);
    s.con->print("\n\nEnter the Domain name of your domain. This is the part after");
    s.con->print("\nThe @.  Be sure to include the .com or whatever yours is");
    s.con->print("\nBBSes Domain Name (ie- yourbbs.com) -> ");
    if (!refusal.empty()) holdBelowPrompt(s, 0x0C, refusal);
    s.con->readLine(s.domainName, kFieldWidth);
    refusal = refusalOf(kit::KeywordId::Domain, s.domainName,
                        "\nCannot be part of an address (letters, digits, - and .)!!  Try again!");
    if (refusal.empty()) return;
    clearWorkArea(s);
  }
}

void askUseEnv(SetupState& s) {
  s.con->setAttr(0x09);
  s.con->print("\n\nWould you like to use the environmant variables  PCBDRIVE & PCBDIR ");
  s.con->print("\nfor the drop files instead of the default path entered eariler");
  s.con->print("\nThis is only helpful for multinode setups, allowing for only");
  s.con->print("\nhaving to have 1 configuration file then.  Enter Y if you want");
  s.con->print("\nto use those, else hit any other key.");
  s.envWanted = upperKey(readKey(s)) == 'Y';
}

void askBeforeName(SetupState& s) {
  s.con->setAttr(0x09);
  s.con->print("\nDo you need anything displayed before the internet address,");
  s.con->print("\nlike a subdomain?  if so hit Y here, otherwise N -> ");
  if (upperKey(readKey(s)) != 'Y') {
    s.beforeText.clear();
    s.beforeWanted = false;
    return;
  }
  std::string refusal;
  for (;;) {
    s.con->print("\n\nEnter anything you need it to say before the name, like if");
    s.con->print("\nyour uucp was not registered yet, put the subdomain here");
    s.con->print("\nBBSes Domain Name (ie- subdomain!) -> ");
    if (!refusal.empty()) holdBelowPrompt(s, 0x0C, refusal);
    s.con->readLine(s.beforeText, kFieldWidth);
    refusal = refusalOf(kit::KeywordId::BeforeName, s.beforeText,
                        "\nCannot go before an address name (a-z 0-9 . - _ +)!!  Try again!");
    if (refusal.empty()) break;
    clearWorkArea(s);
    s.con->setAttr(0x09);
  }
  s.beforeWanted = true;
}

void askMaxIn(SetupState& s) {
  std::string refusal;
  for (;;) {
    clearWorkArea(s);
    s.con->setAttr(0x0B);
    s.con->print("\n\nEnter the number of aliases you want user to be alowed");
    s.con->print("\nto have coming in.  Users may only have 1 going out, but can");
    s.con->print("\nhave many coming in.  This programs allows up to 10");
    s.con->print("\nI suggest 5.  Valid ranges are 1 - 10");
    s.con->print("\nnumber of in-coming aliases per user -> ");
    if (!refusal.empty()) holdBelowPrompt(s, 0x0C, refusal);
    s.con->readLine(s.maxInText, kMaxInWidth);
    if (maxInAccepted(s.maxInText)) return;
    // Built by appending: GCC 12 at -O3 warns (-Wrestrict, a false positive)
    // on a literal added in front of a temporary string.
    refusal.assign(1, '\n');
    refusal += std::to_string(leadingNumber(s.maxInText));
    refusal += " is not between 1 and 10!!  Try again!";
  }
}

void askAliasPath(SetupState& s) {
  const int createdBefore = s.aliasFilesCreated;
  for (;;) {
    s.con->setAttr(0x09);
    s.con->print("\n\nEnter the PATH Where the software can find the alias files it needs");
    s.con->print("\nto access to change the aliases.  They are called ALIAS.IN & ALIAS.OUT");
    s.con->print("\nThey are probablly in your base UUCP path.");
    s.con->print("\npath of ALIAS.??? files (ie- C:\\PCB\\UUCP\\) -> ");
    s.con->readLine(s.aliasPath, kFieldWidth);
    // The door puts the file names directly behind the path.
    if (s.aliasPath.empty() || s.aliasPath.back() != '/') s.aliasPath += '/';
    if (offerAliasFile(s, s.aliasPath + "ALIAS.IN", true) &&
        offerAliasFile(s, s.aliasPath + "ALIAS.OUT", false))
      break;
  }
  clearWorkArea(s);
  if (s.aliasFilesCreated - createdBefore >= 2) {
    offerTrashCan(s);
    clearWorkArea(s);
  }
  if (s.aliasFilesCreated != 2) spacesWarning(s);
}

}  // namespace setup
