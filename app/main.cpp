// d50edit: the D-50 editor and librarian on the emulated PC.
#include "app/mainbody.h"
#include "machine/machine.h"

int main(int argc, char** argv) {
  InstallHooks();
  return MachineMain(argc, argv, RunSystem);
}
