// Every drop-file reader on a garbled or truncated file: the first byte picks
// the format (by the file's name, as the board would name it) and, for the
// sysop's custom layout, the line words; the rest is the file. The caller's
// name read from it always gives a safe default address name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/drop/drop_file.h"
#include "kit/settings.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/safe_name.h"

namespace {

const char* const kNames[] = {"DOOR.SYS", "DOOR32.SYS", "DORINFO1.DEF", "DORINFOA.DEF", "CHAIN.TXT",
                              "SFDOORS.DAT", "CALLINFO.BBS", "door.sys", "CUSTOM.DAT"};
constexpr std::size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

const char* const kCustomWords[] = {"IGNORE", "COMPORT", "FOSSILPORT", "MODEMBPS", "LOCALMODE",
                                    "USERNAME", "USERFIRSTNAME", "USERLASTNAME", "ALIAS", "HOURSLEFT",
                                    "MINUTESLEFT", "SECONDSLEFT", "ANSI", "AVATAR", "PAGEPAUSING",
                                    "SCREENLENGTH", "SCREENCLEARING", "SECURITY", "CITY", "NODE",
                                    "SYSOPNAME", "SYSOPFIRSTNAME", "SYSOPLASTNAME", "SYSTEMNAME", "RIP"};
constexpr std::size_t kWordCount = sizeof(kCustomWords) / sizeof(kCustomWords[0]);

void checkInfo(const kit::DropInfo& info) {
  // A name or place with a line break in it would break every screen line.
  for (const std::string* text : {&info.userName, &info.alias, &info.location, &info.sysopName, &info.systemName})
    FUZZ_CHECK(text->find_first_of("\r\n") == std::string::npos, *text);
  // Whatever the file gives as the caller's name, their address is safe.
  fuzz::checkSafeDefaultName(info.userName);
  fuzz::checkSafeDefaultName(info.alias);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t pick = data[0] % kNameCount;
  std::string_view body = fuzz::asText(data + 1, size - 1);
  std::string path = fuzz::scratchPath(kNames[pick]);
  fuzz::writeScratch(path, body);

  kit::DropInfo info;
  if (pick + 1 < kNameCount) {
    int ok = kit::readDropFile(path, info);
    FUZZ_CHECK(ok == 0 || ok == 1, path);
    if (ok == 1) checkInfo(info);
    return 0;
  }
  // The custom layout: one word per line of the file, chosen from the body's
  // first bytes so the fuzzer explores the word lists too.
  kit::Config s;
  s.customFileName = path;
  for (std::size_t i = 0; i < body.size() && i < 16; ++i)
    s.customFileLines.push_back(kCustomWords[static_cast<unsigned char>(body[i]) % kWordCount]);
  int ok = kit::readCustomDropFile(s, info);
  FUZZ_CHECK(ok == 0 || ok == 1, path);
  if (ok == 1) checkInfo(info);
  return 0;
}
