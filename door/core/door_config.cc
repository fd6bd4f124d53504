#include "door/core/door_config.h"

#include <cstdlib>

#include "kit/config/config_reader.h"

namespace velmo {

namespace {

std::string environmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

void handleConfigKeyword(DoorConfig& config, const std::string& keyword, const std::string& value,
                         kit::Config& kitConfig) {
  const kit::Keyword* k = kit::findKeyword(keyword);
  if (!k || k->reader != kit::KeywordReader::Door) return;
  switch (k->id) {
    case kit::KeywordId::MaxInAliases:
      // Ten slots exist: more than ten acts as ten, less than none as none.
      config.maxInGiven = true;
      config.maxInWritten = kit::doorInteger(value);
      config.maxInAliases = kit::countValue(value);
      break;
    case kit::KeywordId::Domain: config.domain = value; break;
    case kit::KeywordId::UuPath: config.uuPath = value; break;
    case kit::KeywordId::BeforeName: config.beforeName = value; break;
    case kit::KeywordId::BoardName:
      // A line without a name leaves the one the screen already has: an
      // empty name would leave the menu line hanging.
      if (!value.empty()) config.boardName = value.substr(0, kit::kMaxNameLength);
      break;
    case kit::KeywordId::UseEnv:
      // Each node's environment names its drop-file location; an unset
      // variable counts as empty.
      config.useEnv = true;
      kitConfig.bbsDir = environmentValue("PCBDRIVE") + environmentValue("PCBDIR");
      break;
    default: break;
  }
}

kit::KeywordHandler keywordHandlerFor(DoorConfig& config) {
  return [&config](const std::string& keyword, const std::string& value, kit::Config& kitConfig) {
    handleConfigKeyword(config, keyword, value, kitConfig);
  };
}

ConfigFaults configurationFaults(const DoorConfig& config) {
  ConfigFaults f;
  f.domainMissing = config.domain == kNone;
  f.uuPathMissing = config.uuPath == kNone;
  // A cut domain or prefix would be a wrong address: refused instead.
  const kit::ValueRule domainRule = kit::keywordOf(kit::KeywordId::Domain).rule;
  const kit::ValueRule prefixRule = kit::keywordOf(kit::KeywordId::BeforeName).rule;
  f.domainTooLong = !f.domainMissing && kit::judgeValue(domainRule, config.domain) == kit::ValueVerdict::TooLong;
  f.beforeNameTooLong = kit::judgeValue(prefixRule, config.beforeName) == kit::ValueVerdict::TooLong;
  return f;
}

std::string configurationProblem(const DoorConfig& config) {
  const std::string& name = config.configName;
  const ConfigFaults f = configurationFaults(config);
  if (f.domainMissing || f.uuPathMissing)
    return "\n\rConfiguration file " + name + " not found or not complete!! Exiting.\a\a";
  if (f.domainTooLong)
    return "\n\rConfiguration file " + name + ": DOMAIN is longer than " +
           std::to_string(kMaxDomainLength) + " characters. Exiting.";
  if (f.beforeNameTooLong)
    return "\n\rConfiguration file " + name + ": BEFORENAME is longer than " +
           std::to_string(kMaxBeforeNameLength) + " characters. Exiting.";
  return {};
}

std::string aliasInPath(const DoorConfig& config) { return config.uuPath + "ALIAS.IN"; }
std::string aliasOutPath(const DoorConfig& config) { return config.uuPath + "ALIAS.OUT"; }

}  // namespace velmo
