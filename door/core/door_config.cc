#include "door/core/door_config.h"

#include <cstdlib>

#include "kit/config/config_reader.h"
#include "platform/ascii.h"

namespace velmo {

namespace {

std::string environmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

void handleConfigKeyword(DoorConfig& config, const std::string& keyword, const std::string& value,
                         kit::Config& kitConfig) {
  const std::string word = platform::uppered(keyword);
  if (word == "MAXINALIASES") {
    // Ten slots exist: more than ten acts as ten, less than none as none.
    int n = kit::doorInteger(value);
    config.maxInGiven = true;
    config.maxInWritten = n;
    config.maxInAliases = n < 0 ? 0 : n > kAliasSlots ? kAliasSlots : n;
  } else if (word == "DOMAIN") {
    config.domain = value;
  } else if (word == "UUPATH") {
    config.uuPath = value;
  } else if (word == "BEFORENAME") {
    config.beforeName = value;
  } else if (word == "USEENV") {
    // Each node's environment names its drop-file location; an unset
    // variable counts as empty.
    config.useEnv = true;
    kitConfig.bbsDir = environmentValue("PCBDRIVE") + environmentValue("PCBDIR");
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
  f.domainTooLong = !f.domainMissing && config.domain.size() > kMaxDomainLength;
  f.beforeNameTooLong = config.beforeName.size() > kMaxBeforeNameLength;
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
