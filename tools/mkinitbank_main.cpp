// mkinitbank [FILE]: writes the shipped init bank (64 init patches and neutral
// reverb data, 34,944 bytes) to FILE, by default INITBANK.D50 in the current
// directory. The repository's INITBANK.D50 is this program's output.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "editor/initbank.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: mkinitbank [FILE]   (default INITBANK.D50)\n");
    return 2;
  }
  std::string path = argc == 2 ? argv[1] : "INITBANK.D50";
  auto bank = std::make_unique<Bank>();
  MakeInitBank(*bank);

  // Written beside the target and renamed over it, so a failed write never
  // leaves a damaged bank under the name.
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bank->data()), bank->size());
    out.flush();
    if (!out) {
      std::fprintf(stderr, "mkinitbank: cannot write %s\n", temp.c_str());
      std::remove(temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::perror(("mkinitbank: cannot rename " + temp + " to " + path).c_str());
    std::remove(temp.c_str());
    return 1;
  }
  std::printf("mkinitbank: wrote %s (%zu bytes)\n", path.c_str(), bank->size());
  return 0;
}
