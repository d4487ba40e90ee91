// The main body: start-up in its fixed order, the librarian, shutdown.
#pragma once

void RunSystem();
// The calls that lower layers make into higher ones, registered before the
// machine starts: WaitKey's idle poll (IdlePoll), IdlePoll's editor key
// handler (EditorKeyHandler) and the simulated D-50 behind the interface.
// The fatal ends' hook is the librarian's (InstallRecovery).
void InstallHooks();
