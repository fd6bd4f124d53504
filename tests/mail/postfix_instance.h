#pragma once
// A private instance of the real mail system for the tests: its own
// configuration, queue, mailboxes and log under a temporary directory, beside
// (never touching) the machine's own. Callers have no Unix accounts: the
// board's domain is a virtual mailbox domain with one Maildir per default
// address, and mail for other domains goes to a recording SMTP sink on
// 127.0.0.1, so nothing leaves the machine.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/process.h"

namespace mailtest {

/// Why the instance cannot run here (empty when it can): the mail system is
/// not installed, or the tests do not run as root (a private configuration
/// directory is only accepted from root's submissions).
std::string unavailable();

/// A plain message from `from` to `to`, headers and a line of body.
std::string message(const std::string& from, const std::string& to, const std::string& subject);

/// True when `part` stands in `text`.
bool contains(const std::string& text, const std::string& part);

/// True when a message the sink recorded left with `address` as its
/// envelope sender (as the outside server was told it) and its From header.
bool leftAs(const std::string& sunk, const std::string& address);

/// How many messages the mail log shows as handed to the outside server
/// (friend@elsewhere.example): the sink's record of a message is only whole
/// once its server said so.
int sentOutside(const std::string& log);

class PostfixInstance {
 public:
  /// The board's domain and the one outside domain the sink receives for.
  static constexpr const char* kDomain = "bbs.example";
  static constexpr const char* kOutside = "elsewhere.example";

  PostfixInstance() = default;
  /// Stops the instance and the sink if they were started.
  ~PostfixInstance();
  PostfixInstance(const PostfixInstance&) = delete;
  PostfixInstance& operator=(const PostfixInstance&) = delete;

  /// Writes the configuration with `mailboxes` (default address names) as the
  /// board's callers, starts the sink and the instance. False with `err`.
  bool start(const std::vector<std::string>& mailboxes, std::string* err);
  void stop();

  const std::string& base() const { return dir_.path(); }
  /// Where the tables are read from (ends in "/").
  std::string mapsDir() const { return dir_.file("maps") + "/"; }
  /// The compiler, pointed at this instance's configuration.
  std::string postmapCommand() const;

  /// Submits `message` (headers and body) as `sender` to `recipient`.
  bool send(const std::string& sender, const std::string& recipient, const std::string& message,
            std::string* err);
  /// The instance's answer to RCPT TO:<recipient> on its SMTP port, after
  /// MAIL FROM:<sender>, as an outside mail server would meet it (250
  /// accepted, 550 refused); 0 when the dialogue broke off.
  int rcptReply(const std::string& sender, const std::string& recipient) const;
  /// The messages in the caller's Maildir, oldest first by file name.
  std::vector<std::string> mailbox(const std::string& name) const;
  /// The transactions the outside sink recorded.
  std::vector<std::string> sunk() const;
  /// The instance's log so far, and whatever the sink said.
  std::string log() const;

  /// Polls (every 20 ms, at most `timeoutMs`) until `done` holds.
  static bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

 private:
  harness::TempDir dir_;
  mutable std::unique_ptr<harness::Process> sink_;
  bool started_ = false;
  int port_ = 0;
  int smtpPort_ = 0;  // the instance's own SMTP listener
};

}  // namespace mailtest
