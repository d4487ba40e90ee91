#include "app/lastnames.h"

#include <cctype>
#include <cstdio>

#include "app/bankfiles.h"
#include "model/disk.h"
#include "platform/console.h"
#include "platform/settings.h"

namespace {

constexpr size_t ShownValueLength = 40;   // a fault names this much of a bad value

const char* KeyOf(uint8_t bank) { return bank == 1 ? Bank1FileKey : Bank2FileKey; }

// A value as a fault line shows it: control bytes as \xNN (a settings file
// must not move a terminal's cursor), cut short.
std::string Shown(const std::string& value) {
  if (value.size() <= ShownValueLength) return PrintableText(value);
  return PrintableText(value.substr(0, ShownValueLength)) + "...";
}

}  // namespace

void ReadLastFileNames() {
  for (uint8_t bank : {1, 2}) {
    Disk.LastName[bank - 1].clear();
    const auto value = GetSetting(KeyOf(bank));
    if (!value) continue;
    std::string name = *value;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (TypeableFileName(name)) {
      Disk.LastName[bank - 1] = name;
      continue;
    }
    std::fprintf(stderr,
                 "d50edit: %s: %s = \"%s\" is not a file name the entry takes (1 to %zu letters, digits, \":\", \"_\","
                 " \"-\"); ignored\n",
                 Settings.Path.c_str(), KeyOf(bank), Shown(*value).c_str(), FileNameLength);
  }
}

void KeepLastFileName(uint8_t bank, const std::string& name) {
  if ((bank != 1 && bank != 2) || !TypeableFileName(name)) return;
  Disk.LastName[bank - 1] = name;
  if (Settings.Path.empty() || GetSetting(KeyOf(bank)) == name) return;   // nowhere to keep it, or kept already
  SetSetting(KeyOf(bank), name);
  if (std::string error; !SaveSettings(error)) std::fprintf(stderr, "d50edit: %s\n", error.c_str());
}
