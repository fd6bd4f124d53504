#pragma once
// The door's own keywords in the configuration file: MAXINALIASES, DOMAIN,
// UUPATH, BEFORENAME and USEENV. The kit's reader hands every keyword line here.

#include <string>

#include "kit/settings.h"

struct DoorState;

/// The longest DOMAIN and BEFORENAME the door accepts; start-up refuses a
/// configuration with a longer one.
constexpr std::size_t kMaxDomainLength = 80;
constexpr std::size_t kMaxBeforeNameLength = 50;

/// Stores one keyword line's value into `door` (or the drop-file location in
/// `config` for USEENV); any other keyword changes nothing.
void handleConfigKeyword(DoorState& door, const std::string& keyword, const std::string& value,
                         kit::Config& config);

/// The kit's keyword handler, bound to the door's one state record.
kit::KeywordHandler keywordHandlerFor(DoorState& door);

