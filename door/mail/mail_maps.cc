#include "door/mail/mail_maps.h"

#include "kit/config/keywords.h"
#include "platform/ascii.h"

namespace velmo {

namespace {

void setErr(std::string* err, const std::string& text) {
  if (err) *err = text;
}

// A domain the tables can carry unquoted: letters, digits, "-" and single
// periods inside.
bool usableDomain(std::string_view domain) { return kit::usableDomain(domain); }

// BeforeName stands in front of names that already meet the name rule, so
// the address meets it when BeforeName followed by any such name does.
bool usableBeforeName(std::string_view beforeName) { return kit::usablePrefix(beforeName); }

}  // namespace

void setMailMapAliasPaths(MailMapSettings& settings, const std::string& uuPath) {
  DoorConfig config;
  config.uuPath = uuPath;
  settings.aliasIn = aliasInPath(config);
  settings.aliasOut = aliasOutPath(config);
}

void setMailMapBoard(MailMapSettings& settings, const DoorConfig& config, const std::string& aliasIn,
                     const std::string& aliasOut) {
  settings.aliasIn = aliasIn;
  settings.aliasOut = aliasOut;
  settings.beforeName = config.beforeName;
  settings.domain = config.domain;
}

bool mailMapKeyword(MailMapSettings& settings, const std::string& keyword,
                    const std::string& value) {
  const kit::Keyword* k = kit::findKeyword(keyword);
  if (!k || k->reader != kit::KeywordReader::Mail) return false;
  if (k->id == kit::KeywordId::PostfixMaps) {
    settings.mapsDir = value;
    if (!value.empty() && value.back() != '/') settings.mapsDir += '/';
  } else if (k->id == kit::KeywordId::SynchronetDir) {
    settings.synchronetDir = value;
    if (!value.empty() && value.back() != '/') settings.synchronetDir += '/';
  } else if (kit::judgeValue(k->rule, value) != kit::ValueVerdict::Taken) {
    // Kept, so that every rebuild and update says why it does not run
    // rather than write tables of a kind or form nobody asked for.
    settings.refused = std::string(k->name) + " \"" + value + "\" is not usable";
  } else if (k->id == kit::KeywordId::PostfixTableType) {
    settings.tableType = platform::equalsIgnoringCase(value, "lmdb") ? PostfixTableType::Lmdb
                                                                     : PostfixTableType::Hash;
  } else if (k->id == kit::KeywordId::MailboxPath) {
    settings.mailboxForm = value;
  } else {
    settings.postmapCommand = value;
  }
  return true;
}

bool mailAddressPartsUsable(const MailMapSettings& settings, std::string* err) {
  if (!settings.refused.empty()) {
    setErr(err, settings.refused);
    return false;
  }
  if (!usableDomain(settings.domain)) {
    setErr(err, "Domain \"" + settings.domain + "\" cannot be part of an address");
    return false;
  }
  if (!usableBeforeName(settings.beforeName)) {
    setErr(err, "BeforeName \"" + settings.beforeName + "\" cannot be part of an address");
    return false;
  }
  return true;
}

}  // namespace velmo
