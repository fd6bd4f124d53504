#include "door/mail/synchronet_users.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <utility>

#include "door/alias/name_rules.h"
#include "platform/ascii.h"
#include "platform/descriptor_io.h"
#include "platform/regular_file.h"

namespace velmo {

namespace {

// The board's record sizes (its LEN_ALIAS and the user.tab line length).
constexpr std::size_t kHandleBytes = 25;
constexpr std::size_t kNameRecordBytes = kHandleBytes + 2;  // CR LF
constexpr std::size_t kUserLineBytes = 1000;
// The number (at most 10 digits), the handle and the real name (25 bytes
// each) and their three TABs fit in this: no more of a line is read.
constexpr std::size_t kUserHeadBytes = 10 + 1 + kHandleBytes + 1 + 25 + 1;

constexpr char kEtx = 0x03;

void setErr(std::string* err, const std::string& text) {
  if (err) *err = text;
}

std::string synchronetNameDatPath(const MailMapSettings& settings) {
  return settings.synchronetDir + "data/user/name.dat";
}

std::string synchronetUserTabPath(const MailMapSettings& settings) {
  return settings.synchronetDir + "data/user/user.tab";
}

std::string synchronetMainIniPath(const MailMapSettings& settings) {
  return settings.synchronetDir + "ctrl/main.ini";
}

// Reads exactly `size` bytes at `offset`, or fewer at the end of the file.
// False on a read error.
bool readAt(int fd, off_t offset, char* buf, std::size_t size, std::size_t* got) {
  *got = 0;
  while (*got < size) {
    const ssize_t n = ::pread(fd, buf + *got, size - *got, offset + static_cast<off_t>(*got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return true;
}

// The handle of one name.dat record: up to the first ETX (or the 25 bytes).
std::string handleOf(std::string_view record) {
  const std::string_view field = record.substr(0, kHandleBytes);
  return std::string(field.substr(0, field.find(kEtx)));
}

// The real name of a user.tab line's head: the third TAB-split field. Empty
// when the head holds no whole third field.
std::string realNameOf(std::string_view head) {
  const std::size_t first = head.find('\t');
  if (first == std::string_view::npos) return {};
  const std::size_t second = head.find('\t', first + 1);
  if (second == std::string_view::npos) return {};
  const std::size_t third = head.find('\t', second + 1);
  if (third == std::string_view::npos) return {};
  return std::string(head.substr(second + 1, third - second - 1));
}

// A name as the server compares user names: its letters and digits only,
// lowered (Jo Ann Smith, jo.ann.smith and JO_ANN-SMITH are all joannsmith).
std::string synchronetMatchForm(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name)
    if (isAsciiAlphanumeric(c)) out.push_back(platform::lowerAscii(c));
  return out;
}

}  // namespace

platform::Status readSynchronetFile(const std::string& path, std::string& text, std::string* err,
                                    std::size_t limit) {
  text.clear();
  platform::UniqueFd fd;
  const platform::Status status = platform::openRegularFile(path, fd);
  if (status == platform::Status::NotFound) return status;
  if (status != platform::Status::Ok) {
    setErr(err, path + ": cannot be read");
    return status;
  }
  if (!platform::readToEnd(fd.get(), text, limit)) {
    setErr(err, path + ": " + strerror(errno));
    return platform::Status::Error;
  }
  return platform::Status::Ok;
}

UserLookup SynchronetUsers::numberOfDefaultName(std::string_view defaultName, long* number) const {
  UserLookup result = UserLookup::None;
  for (const SynchronetUser& user : users_) {
    if (user.realName.empty() || buildDefaultName(user.realName) != defaultName) continue;
    if (result == UserLookup::Found) return UserLookup::Several;
    result = UserLookup::Found;
    if (number) *number = user.number;
  }
  return result;
}

bool SynchronetUsers::has(long number) const {
  for (const SynchronetUser& user : users_)
    if (user.number == number) return true;
  return false;
}

NameMatch SynchronetUsers::matchName(std::string_view name) const {
  NameMatch match;
  const std::string form = synchronetMatchForm(name);
  if (form.empty()) return match;
  // The server looks at the handles first and takes the first match, then at
  // the real names.
  for (const SynchronetUser& user : users_)
    if (synchronetMatchForm(user.handle) == form)
      return {NameField::Handle, UserLookup::Found, user.number};
  for (const SynchronetUser& user : users_) {
    if (user.realName.empty() || synchronetMatchForm(user.realName) != form) continue;
    if (match.lookup == UserLookup::Found) {
      match.lookup = UserLookup::Several;
      return match;
    }
    match = {NameField::RealName, UserLookup::Found, user.number};
  }
  if (match.lookup == UserLookup::None && !operator_.empty() && synchronetMatchForm(operator_) == form)
    return {NameField::Operator, UserLookup::Found, 1};
  return match;
}

UserLookup SynchronetUsers::numberOfName(std::string_view name, long* number) const {
  const NameMatch match = matchName(name);
  if (match.lookup != UserLookup::None && number) *number = match.number;
  return match.lookup;
}

namespace {

// The `operator` key of ctrl/main.ini (before any section or in its first
// one, where the board writes it) into `name`, empty when there is none or
// no main.ini. False, with `err`, when main.ini is there but unreadable.
bool readOperatorName(const MailMapSettings& settings, std::string& name, std::string* err) {
  name.clear();
  std::string text;
  switch (readSynchronetFile(synchronetMainIniPath(settings), text, err, 1 << 20)) {
    case platform::Status::Ok: break;
    case platform::Status::NotFound: return true;
    case platform::Status::Error: return false;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line = platform::trimBlanks(std::string_view(text).substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line = platform::trimBlanks(line.substr(0, line.size() - 1));
    at = end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (platform::equalsIgnoringCase(platform::trimBlanks(line.substr(0, eq)), "operator")) {
      name = std::string(platform::trimBlanks(line.substr(eq + 1)));
      return true;
    }
  }
  return true;
}

}  // namespace

bool readSynchronetUsers(const MailMapSettings& settings, SynchronetUsers& users, std::string* err) {
  users = SynchronetUsers();
  if (settings.synchronetDir.empty()) {
    setErr(err, "no board directory (SynchronetDir) is set");
    return false;
  }
  const std::string namePath = synchronetNameDatPath(settings);
  std::string nameDat;
  const platform::Status names = readSynchronetFile(namePath, nameDat, err);
  if (names == platform::Status::NotFound) setErr(err, namePath + ": cannot be read");
  if (names != platform::Status::Ok) return false;

  // The real names, when user.tab is there: a line's head only, so the rest
  // of the record never enters this program. One that is there but cannot be
  // read fails the whole read: every real name would seem free, every alias
  // of a caller would lose its user.
  const std::string tabPath = synchronetUserTabPath(settings);
  platform::UniqueFd tab;
  const platform::Status tabStatus = platform::openRegularFile(tabPath, tab);
  if (tabStatus == platform::Status::Error) {
    setErr(err, tabPath + ": cannot be read");
    return false;
  }
  const bool haveTab = tabStatus == platform::Status::Ok;

  for (std::size_t at = 0; at + kHandleBytes <= nameDat.size(); at += kNameRecordBytes) {
    SynchronetUser user;
    user.number = static_cast<long>(at / kNameRecordBytes) + 1;
    user.handle = handleOf(std::string_view(nameDat).substr(at, kHandleBytes));
    // A deleted user's record is emptied; such a number takes no mail.
    if (platform::trimBlanks(user.handle).empty()) continue;
    if (haveTab) {
      char head[kUserHeadBytes];
      std::size_t got = 0;
      const off_t offset = static_cast<off_t>(user.number - 1) * static_cast<off_t>(kUserLineBytes);
      if (!readAt(tab.get(), offset, head, sizeof head, &got)) {
        setErr(err, tabPath + ": " + strerror(errno));
        return false;
      }
      user.realName = realNameOf(std::string_view(head, got));
    }
    users.add(std::move(user));
  }
  std::string operatorName;
  if (!readOperatorName(settings, operatorName, err)) return false;
  users.setOperatorName(std::move(operatorName));
  return true;
}

}  // namespace velmo
