#include "kit/config/config_reader.h"

namespace kit {

// Placeholder until the reader lands: no file is read.
int readConfiguration(KitSettings&) { return 0; }
void applyLateSettings(KitSettings&, int) {}

}  // namespace kit
