// d50edit: the D-50 editor and librarian on the emulated PC.
#include <cstdio>
#include <string>
#include <vector>

#include "app/mainbody.h"
#include "app/transfers.h"
#include "machine/machine.h"
#include "midi/patchxfer.h"

namespace {

// The program's own options, taken out before the machine reads its own:
// --transfer SETTINGS (how one-way sends and fetches pace themselves) and
// --check-midi (the connection test instead of the editor, without a window).
// False after a message for a bad one.
bool TakeProgramOptions(std::vector<char*>& args, bool& checkMidi) {
  std::vector<char*> kept;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i];
    if (arg == "--check-midi") {
      checkMidi = true;
      continue;
    }
    if (arg == "--transfer" || arg.rfind("--transfer=", 0) == 0) {
      std::string settings;
      if (arg == "--transfer") {
        if (i + 1 >= args.size()) {
          std::fprintf(stderr, "d50edit: --transfer needs a value\nTry d50edit --help.\n");
          return false;
        }
        settings = args[++i];
      } else {
        settings = arg.substr(11);
      }
      std::string error;
      if (!ParseTransferSettings(settings, Xfer, error)) {
        std::fprintf(stderr, "d50edit: %s\nTry d50edit --help.\n", error.c_str());
        return false;
      }
      continue;
    }
    kept.push_back(args[i]);
  }
  args = kept;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  InstallHooks();
  std::vector<char*> args(argv, argv + argc);
  bool checkMidi = false;
  if (!TakeProgramOptions(args, checkMidi)) return ExitBadOptions;
  static char headless[] = "--headless";
  if (checkMidi) args.push_back(headless);
  return MachineMain(static_cast<int>(args.size()), args.data(), checkMidi ? RunMidiCheck : RunSystem);
}
