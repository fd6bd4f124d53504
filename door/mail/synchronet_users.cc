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

bool isAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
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

}  // namespace

std::string synchronetMatchForm(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name)
    if (isAlphanumeric(c)) out.push_back(platform::lowerAscii(c));
  return out;
}

std::string synchronetNameDatPath(const MailMapSettings& settings) {
  return settings.synchronetDir + "data/user/name.dat";
}

std::string synchronetUserTabPath(const MailMapSettings& settings) {
  return settings.synchronetDir + "data/user/user.tab";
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

UserLookup SynchronetUsers::numberOfName(std::string_view name, long* number) const {
  const std::string form = synchronetMatchForm(name);
  if (form.empty()) return UserLookup::None;
  // The server looks at the handles first and takes the first match, then at
  // the real names.
  for (const SynchronetUser& user : users_)
    if (synchronetMatchForm(user.handle) == form) {
      if (number) *number = user.number;
      return UserLookup::Found;
    }
  UserLookup result = UserLookup::None;
  for (const SynchronetUser& user : users_) {
    if (user.realName.empty() || synchronetMatchForm(user.realName) != form) continue;
    if (result == UserLookup::Found) return UserLookup::Several;
    result = UserLookup::Found;
    if (number) *number = user.number;
  }
  if (result == UserLookup::None && !operator_.empty() && synchronetMatchForm(operator_) == form) {
    if (number) *number = 1;
    return UserLookup::Found;
  }
  return result;
}

std::string synchronetMainIniPath(const MailMapSettings& settings) {
  return settings.synchronetDir + "ctrl/main.ini";
}

namespace {

// The `operator` key of ctrl/main.ini (before any section or in its first
// one, where the board writes it); empty when there is none.
std::string operatorNameOf(const MailMapSettings& settings) {
  platform::UniqueFd fd;
  if (platform::openRegularFile(synchronetMainIniPath(settings), fd) != platform::Status::Ok) return {};
  std::string text;
  if (!platform::readToEnd(fd.get(), text, 1 << 20)) return {};
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line = platform::trimBlanks(std::string_view(text).substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line = platform::trimBlanks(line.substr(0, line.size() - 1));
    at = end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (platform::equalsIgnoringCase(platform::trimBlanks(line.substr(0, eq)), "operator"))
      return std::string(platform::trimBlanks(line.substr(eq + 1)));
  }
  return {};
}

}  // namespace

bool readSynchronetUsers(const MailMapSettings& settings, SynchronetUsers& users, std::string* err) {
  users = SynchronetUsers();
  if (settings.synchronetDir.empty()) {
    setErr(err, "no board directory (SynchronetDir) is set");
    return false;
  }
  const std::string namePath = synchronetNameDatPath(settings);
  platform::UniqueFd names;
  if (platform::openRegularFile(namePath, names) != platform::Status::Ok) {
    setErr(err, namePath + ": cannot be read");
    return false;
  }
  std::string nameDat;
  if (!platform::readToEnd(names.get(), nameDat)) {
    setErr(err, namePath + ": " + strerror(errno));
    return false;
  }

  // The real names, when user.tab is there: a line's head only, so the rest
  // of the record never enters this program.
  const std::string tabPath = synchronetUserTabPath(settings);
  platform::UniqueFd tab;
  const bool haveTab = platform::openRegularFile(tabPath, tab) == platform::Status::Ok;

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
      ::memset(head, 0, sizeof head);
    }
    users.add(std::move(user));
  }
  users.setOperatorName(operatorNameOf(settings));
  return true;
}

}  // namespace velmo
