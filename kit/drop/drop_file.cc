#include "kit/drop/drop_file.h"

namespace kit {

// Placeholder until the readers land: no drop file is ever found.
std::string findDropFile(const KitSettings&, std::string* searched) {
  if (searched) searched->clear();
  return {};
}
int readDropFile(const std::string&, DropInfo&) { return 0; }
int readCustomDropFile(const KitSettings&, DropInfo&) { return 0; }

}  // namespace kit
