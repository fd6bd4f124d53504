/*
 * Runs a private Postfix for tests, with its configuration, queue, tables, log and mailboxes under
 * one temporary directory and its ports on loopback. Mail for the local domain lands in maildirs
 * there, and mail for the one outside domain goes to an smtp-sink process that dumps it to files.
 * The instance is started first, then fed through the sendmail program or probed over SMTP, and
 * the results are read back from the maildirs, the sink's dumps and the log. Delivery goes on in
 * the background, so results are polled for with a timeout.
 */
#include "tests/mail/postfix_instance.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "door/mail/postfix_maps.h"
#include "door/mail/run_command.h"

using namespace velmo;

namespace mailtest {

// The empty line after Subject ends the headers. Lines end in a bare newline, as the sendmail
// program takes them on its input.
std::string message(const std::string& from, const std::string& to, const std::string& subject) {
  return "From: " + from + "\nTo: " + to + "\nSubject: " + subject + "\n\nHello.\n";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Checks the sender in two places, which Postfix can rewrite separately: the envelope, which
// smtp-sink records as X-Mail-Args, and the From header. The newline before "From: " ties that
// match to the start of a line.
bool leftAs(const std::string& sunk, const std::string& address) {
  return contains(sunk, "X-Mail-Args: <" + address + ">") && contains(sunk, "\nFrom: " + address);
}

// Counts delivered copies, not messages: both marks must stand on the same log line, so a deferred
// attempt followed by a successful one counts as 1. A last line without its newline is not
// counted, since it may still be being written.
int sentOutside(const std::string& log) {
  int sent = 0;
  std::size_t start = 0;
  for (std::size_t nl; (nl = log.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string_view line(log.data() + start, nl - start);
    if (line.find("to=<friend@elsewhere.example>") != std::string_view::npos &&
        line.find("status=sent") != std::string_view::npos)
      ++sent;
  }
  return sent;
}

namespace {

constexpr const char* kPostfix = "/usr/sbin/postfix";
constexpr const char* kPostmap = "/usr/sbin/postmap";
constexpr const char* kSendmail = "/usr/sbin/sendmail";
constexpr const char* kSink = "/usr/sbin/smtp-sink";

// Every daemon runs outside a chroot: a private queue cannot be one.
constexpr const char* kMasterCf =
    "pickup    unix  n       -       n       60      1       pickup\n"
    "cleanup   unix  n       -       n       -       0       cleanup\n"
    "qmgr      unix  n       -       n       300     1       qmgr\n"
    "rewrite   unix  -       -       n       -       -       trivial-rewrite\n"
    "bounce    unix  -       -       n       -       0       bounce\n"
    "defer     unix  -       -       n       -       0       bounce\n"
    "trace     unix  -       -       n       -       0       bounce\n"
    "verify    unix  -       -       n       -       1       verify\n"
    "flush     unix  n       -       n       1000?   0       flush\n"
    "proxymap  unix  -       -       n       -       -       proxymap\n"
    "showq     unix  n       -       n       -       -       showq\n"
    "error     unix  -       -       n       -       -       error\n"
    "retry     unix  -       -       n       -       -       error\n"
    "discard   unix  -       -       n       -       -       discard\n"
    "smtp      unix  -       -       n       -       -       smtp\n"
    "virtual   unix  -       n       n       -       -       virtual\n"
    "anvil     unix  -       -       n       -       1       anvil\n"
    "scache    unix  -       -       n       -       1       scache\n"
    "postlog   unix-dgram n  -       n       -       1       postlogd\n";

// Returns whether the command succeeded. On failure err, which may be null, gets the reason
// followed by all the lines the command printed; on success it is left alone.
bool run(const std::vector<std::string>& argv, std::string* err) {
  std::string output;
  auto log = [&](std::string_view line) {
    output += line;
    output += '\n';
  };
  std::string why;
  if (runCommand({argv, {}}, log, &why)) return true;
  if (err) *err = why + "\n" + output;
  return false;
}

// A port on 127.0.0.1 nobody listens on at the moment.
int freePort() {
  // The port in the zeroed address is 0, which asks the kernel to pick one; getsockname then tells
  // which. The socket is closed before returning so that a daemon can bind the port. A failed bind
  // gives 0.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// Makes a real connection and drops it. That does for the sink; for the instance's own port use
// listens.
bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Whether something listens on the loopback port, seen in the kernel's table
// without connecting: a connection to the instance would start a server that
// opens the door's tables before the test has made them, and such a server
// answers "temporary lookup failure" for as long as it lives.
bool listens(int port) {
  std::istringstream table(harness::readFile("/proc/net/tcp"));
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    // State 0A is LISTEN. Without that test an established connection with the same local port
    // would match too.
    if (fields >> slot >> address >> remote >> state && address == local && state == "0A") return true;
  }
  return false;
}

// Returns the contents of the files, not their names, in the order of the sorted paths. A
// directory that does not exist yet sets ec and gives an empty list, so callers can poll before
// the first delivery.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> contents;
  for (const std::string& n : names) contents.push_back(harness::readFile(n));
  return contents;
}

// Every program of the mail system re-reads a configuration file younger than
// about a second, sleeping meanwhile: the files are made older.
void backdate(const std::string& path) {
  timeval old[2];
  old[0].tv_sec = old[1].tv_sec = ::time(nullptr) - 10;
  old[0].tv_usec = old[1].tv_usec = 0;
  ::utimes(path.c_str(), old);
}

}  // namespace

// Returns the first reason why the instance cannot run here, or an empty string when it can.
std::string unavailable() {
  for (const char* program : {kPostfix, kPostmap, kSendmail, kSink})
    if (::access(program, X_OK) != 0)
      return std::string(program) + " is not installed (scripts/test installs the postfix package)";
  if (::geteuid() != 0) return "the private mail instance needs root to accept its submissions";
  if (::getpwnam("postfix") == nullptr || ::getpwnam("nobody") == nullptr)
    return "the users postfix and nobody are missing";
  return "";
}

PostfixInstance::~PostfixInstance() { stop(); }

std::string PostfixInstance::postmapCommand() const {
  return std::string(kPostmap) + " -c " + dir_.file("etc");
}

// The order matters: directories and owners, ports, configuration, compiled tables, the sink, then
// Postfix. A false return may leave the sink or Postfix running; sink_ and started_ record that,
// and stop ends them.
bool PostfixInstance::start(const std::vector<std::string>& mailboxes, std::string* err) {
  const std::string& b = dir_.path();
  // getpwnam answers in one static record: each answer is copied at once.
  const passwd* pw = ::getpwnam("nobody");
  if (b.empty() || !pw) {
    if (err) *err = "no temporary directory or no user nobody";
    return false;
  }
  const uid_t nobodyUid = pw->pw_uid;
  const gid_t nobodyGid = pw->pw_gid;
  pw = ::getpwnam("postfix");
  if (!pw) {
    if (err) *err = "no user postfix";
    return false;
  }
  const uid_t postfixUid = pw->pw_uid;
  const gid_t postfixGid = pw->pw_gid;
  // The daemons run as postfix and nobody: they must pass through the base.
  ::chmod(b.c_str(), 0755);
  for (const char* d : {"etc", "spool", "data", "log", "maps", "vmail", "sink"})
    ::mkdir(dir_.file(d).c_str(), 0755);
  // Each directory belongs to the user who writes in it: Postfix's own daemons keep state in data,
  // the virtual delivery agent writes to vmail as nobody, and the sink drops to nobody before it
  // dumps mail.
  if (::chown(dir_.file("data").c_str(), postfixUid, postfixGid) != 0 ||
      ::chown(dir_.file("vmail").c_str(), nobodyUid, nobodyGid) != 0 ||
      ::chown(dir_.file("sink").c_str(), nobodyUid, nobodyGid) != 0) {
    if (err) *err = "chown failed";
    return false;
  }
  // Each port is free the moment it is asked for, so the second asking may
  // give the first one again.
  port_ = freePort();
  do smtpPort_ = freePort();
  while (smtpPort_ == port_);
  const std::string uid = std::to_string(nobodyUid), gid = std::to_string(nobodyGid);
  // Nothing can leave the machine: the default transport is an error, and only the domain listed
  // in etc/transport gets a route, to the sink. The tables maps/virtual and maps/sender_canonical
  // are named here but not built by start; they must be there before mail is handled.
  dir_.write("etc/main.cf",
             "compatibility_level = 3.6\n"
             "queue_directory = " + b + "/spool\n"
             "data_directory = " + b + "/data\n"
             "maillog_file = " + b + "/log/maillog\n"
             "maillog_file_prefixes = " + b + "/log\n"
             "myhostname = mail.bbs.example\nmydomain = bbs.example\nmyorigin = bbs.example\n"
             "mydestination = localhost\n"
             "inet_interfaces = loopback-only\ninet_protocols = ipv4\n"
             "relayhost =\nrelay_domains =\nalias_maps =\nalias_database =\n"
             "default_transport = error:no mail leaves this test\n"
             "transport_maps = hash:" + b + "/etc/transport\n"
             "smtp_dns_support_level = disabled\n"
             "virtual_mailbox_domains = bbs.example\n"
             "virtual_mailbox_base = " + b + "/vmail\n"
             // The sysop's own list, then the door's (MailboxPath).
             "virtual_mailbox_maps = hash:" + b + "/etc/mailboxes, hash:" + b + "/maps/mailboxes\n"
             "smtpd_recipient_restrictions = permit_mynetworks, reject_unauth_destination\n"
             "mynetworks = 127.0.0.0/8\n"
             "virtual_uid_maps = static:" + uid + "\nvirtual_gid_maps = static:" + gid + "\n"
             "virtual_alias_maps = hash:" + b + "/maps/virtual\n"
             "sender_canonical_maps = hash:" + b + "/maps/sender_canonical\n");
  dir_.write("etc/master.cf", std::string(kMasterCf) + "127.0.0.1:" + std::to_string(smtpPort_) +
                                 " inet n - n - - smtpd\n");
  // The door's mailbox table, empty until a door keeps it.
  dir_.write("maps/mailboxes", "");
  // A mailbox anna gets the value "anna/", taken relative to virtual_mailbox_base. The trailing
  // slash selects maildir format, which is why mailbox() reads vmail/anna/new.
  std::string boxes;
  // Keyed as the tables write an address, so a name part with a period
  // first, last or doubled is quoted.
  for (const std::string& m : mailboxes)
    boxes += postfixAddress(m + "@" + kDomain) + " " + m + "/\n";
  dir_.write("etc/mailboxes", boxes);
  // The brackets make Postfix connect to the address itself, without an MX lookup.
  dir_.write("etc/transport",
             std::string(kOutside) + " smtp:[127.0.0.1]:" + std::to_string(port_) + "\n");
  // Done before the first postmap, which already reads main.cf through its -c option.
  backdate(dir_.file("etc/main.cf"));
  backdate(dir_.file("etc/master.cf"));
  // Postfix opens the compiled .db files rather than these texts, so they are built before it
  // starts.
  for (const char* name : {"etc/mailboxes", "etc/transport", "maps/mailboxes"})
    if (!run({kPostmap, "-c", dir_.file("etc"), "hash:" + dir_.file(name)}, err)) return false;

  sink_ = std::make_unique<harness::Process>();
  harness::RunOptions sink;
  sink.pipes = true;
  // The -d template gives each dumped message its own file, whose name begins with the time of
  // day, so sunk() returns them roughly in order of arrival.
  sink.argv = {kSink, "-u", "nobody", "-d", dir_.file("sink") + "/%H%M%S.",
               "127.0.0.1:" + std::to_string(port_), "10"};
  if (!sink_->start(sink) || !waitUntil([&] { return accepts(port_); }, 10000)) {
    if (err) *err = "the SMTP sink did not start";
    return false;
  }
  if (!run({kPostfix, "-c", dir_.file("etc"), "start"}, err)) return false;
  // Set before the wait for the port, so that stop also shuts down an instance whose port never
  // opened.
  started_ = true;
  if (!waitUntil([&] { return listens(smtpPort_); }, 10000)) {
    if (err) *err = "the instance's SMTP port did not open";
    return false;
  }
  return true;
}

// Can be called more than once: started_ and sink_ are cleared on the first call, so the
// destructor has nothing left to do after an explicit stop. Postfix ends before the sink it
// delivers to.
void PostfixInstance::stop() {
  if (started_) {
    started_ = false;
    // Read before the stop command, while the master still runs and its pid file is current.
    std::string pid = harness::readFile(dir_.file("spool/pid/master.pid"));
    run({kPostfix, "-c", dir_.file("etc"), "stop"}, nullptr);
    // The master ends its daemons before it goes: wait for it, so nothing of
    // this instance outlives the test.
    long master = std::atol(pid.c_str());
    // Signal 0 delivers nothing and only tests whether the process exists. An unreadable or empty
    // pid file gives 0, which must be skipped: kill with pid 0 addresses the caller's own process
    // group and would keep succeeding until the timeout.
    if (master > 0) waitUntil([&] { return ::kill(static_cast<pid_t>(master), 0) != 0; }, 10000);
  }
  if (sink_) {
    sink_->signal(SIGTERM);
    sink_->wait(5000);
    sink_.reset();
  }
}

// Submits one message with the given envelope sender and recipient. True means that sendmail
// accepted it into the queue, not that it was delivered; wait for the result with waitUntil.
bool PostfixInstance::send(const std::string& sender, const std::string& recipient,
                           const std::string& message, std::string* err) {
  harness::Process p;
  harness::RunOptions o;
  o.pipes = true;
  o.argv = {kSendmail, "-C", dir_.file("etc"), "-f", sender, recipient};
  if (!p.start(o)) {
    if (err) *err = "sendmail did not start";
    return false;
  }
  p.send(message);
  // sendmail reads the message up to the end of its input, so without this it would not finish.
  p.closeInput();
  int status = p.wait(20000);
  if (status != 0 && err) *err = "sendmail ended with " + std::to_string(status) + ": " + p.errors();
  return status == 0;
}

// Holds an SMTP dialogue up to RCPT TO and returns the code of that reply, such as 250 or 550. It
// returns 0 if an earlier step fails or no reply comes. No DATA is sent, so no mail results.
int PostfixInstance::rcptReply(const std::string& sender, const std::string& recipient) const {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // The limit applies to each read. When it runs out, read returns -1 and reply gives 0, so a
  // silent server cannot hang the test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(smtpPort_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int code = 0;
  // One reply: its lines up to the one with a blank after the code.
  auto reply = [fd]() {
    std::string text;
    char c;
    while (::read(fd, &c, 1) == 1) {
      text += c;
      if (c != '\n') continue;
      // The text ends with the newline just read, so the search starts one character before it to
      // find the end of the previous line.
      const std::size_t start = text.rfind('\n', text.size() - 2);
      const std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
      // In a reply of "250-SIZE" and then "250 SMTPUTF8", the hyphen on the first line says that
      // more follows, and the blank on the second ends the reply with 250.
      if (line.size() >= 4 && line[3] == ' ') return std::atoi(line.c_str());
    }
    return 0;
  };
  auto say = [fd](const std::string& line) {
    const std::string out = line + "\r\n";
    return ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
  };
  // Each step waits for its reply before the next is said, and the first unexpected answer ends
  // the chain with code still 0.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && reply() == 220 &&
      say("EHLO test.example") && reply() == 250 && say("MAIL FROM:<" + sender + ">") && reply() == 250 &&
      say("RCPT TO:<" + recipient + ">")) {
    code = reply();
    say("QUIT");
  }
  ::close(fd);
  return code;
}

// Contents of the delivered messages; a mailbox that has had no mail yet gives an empty list.
std::vector<std::string> PostfixInstance::mailbox(const std::string& name) const {
  return filesIn(dir_.file("vmail/" + name + "/new"));
}

std::vector<std::string> PostfixInstance::sunk() const { return filesIn(dir_.file("sink")); }

// The mail log, followed by what the sink printed if it is running and printed anything. After
// stop only the mail log is left.
std::string PostfixInstance::log() const {
  std::string text = harness::readFile(dir_.file("log/maillog"));
  if (sink_) {
    sink_->drain(20);
    if (!sink_->output().empty() || !sink_->errors().empty())
      text += "smtp-sink: " + sink_->output() + sink_->errors();
  }
  return text;
}

// The condition is tested before the deadline, so it is tried at least once even with a timeout of
// 0. The steady clock keeps the limit independent of changes to the system time. A slow condition
// can overrun it, since it is not interrupted.
bool PostfixInstance::waitUntil(const std::function<bool()>& done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace mailtest
