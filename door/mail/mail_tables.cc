/*
 * Runs one rebuild or update over two independent sets of mail tables, Postfix's and the board's,
 * and words the outcome as one log line. Both public calls go through keepAll and differ only in
 * the function they hand it for the Postfix part. The report fills as the work proceeds, so after
 * a failure it still tells which sets were tried.
 */
#include "door/mail/mail_tables.h"

namespace velmo {

namespace {

void addErr(std::string* err, const std::string& text) {
  if (!err) return;
  if (!err->empty()) *err += "; ";
  *err += text;
}

// The board's alias table is made from every route, whatever changed.
bool keepSynchronet(const MailMapSettings& settings, MailTablesReport& report, std::string* err) {
  // Set before the attempt, so a failed rebuild is reported as tried too.
  report.synchronet = true;
  std::string why;
  if (rebuildSynchronetAliases(settings, &report.synchronetReport, &why)) return true;
  addErr(err, why);
  return false;
}

}  // namespace

bool mailTablesKept(const MailMapSettings& settings) {
  return !settings.mapsDir.empty() || !settings.synchronetDir.empty();
}

// Empty when neither set was tried; with both, for example "mail tables brought in step: 1 key;
// alias.cfg block: 3 lines, unchanged".
std::string MailTablesReport::describe() const {
  std::string text;
  if (postfix) {
    const MailMapReport& p = postfixReport;
    // An update can end here too: updateMailMaps falls back to a whole rebuild when it cannot go
    // key by key.
    if (p.rebuilt)
      text = "mail tables rebuilt: " + std::to_string(p.virtualLines) + " virtual, " +
             std::to_string(p.canonicalLines) + " sender_canonical";
    else
      text = "mail tables brought in step: " + std::to_string(p.keysChanged) + (p.keysChanged == 1 ? " key" : " keys");
    if (p.rebuilt && p.mailboxLines > 0) text += ", " + std::to_string(p.mailboxLines) + " mailboxes";
  }
  if (synchronet) {
    if (!text.empty()) text += "; ";
    const long n = synchronetReport.lines;
    text += "alias.cfg block: " + std::to_string(n) + (n == 1 ? " line" : " lines") +
            (synchronetReport.replaced ? "" : ", unchanged");
  }
  return text;
}

namespace {

// Every kept table, the Postfix tables by `postfix` (an update or a
// rebuild); each is tried even when another fails.
template <typename Postfix>
bool keepAll(const MailMapSettings& settings, MailTablesReport* report, std::string* err, Postfix postfix) {
  MailTablesReport local;
  // With a null `report` the steps below still need somewhere to write.
  MailTablesReport& r = report ? *report : local;
  r = MailTablesReport();
  if (err) err->clear();
  bool ok = true;
  if (!settings.mapsDir.empty()) {
    r.postfix = true;
    std::string why;
    if (!postfix(r.postfixReport, why)) {
      addErr(err, why);
      ok = false;
    }
  }
  // keepSynchronet stands left of the && so that it runs even when `ok` is already false.
  if (!settings.synchronetDir.empty()) ok = keepSynchronet(settings, r, err) && ok;
  return ok;
}

}  // namespace

bool updateMailTables(const MailMapSettings& settings, const LineChanges& changes, MailTablesReport* report,
                      std::string* err) {
  return keepAll(settings, report, err, [&](MailMapReport& r, std::string& why) {
    return updateMailMaps(settings, changes, &r, &why);
  });
}

bool rebuildMailTables(const MailMapSettings& settings, MailTablesReport* report, std::string* err) {
  return keepAll(settings, report, err,
                 [&](MailMapReport& r, std::string& why) { return rebuildMailMaps(settings, &r, &why); });
}

}  // namespace velmo
