// The main body: start-up in its fixed order, the librarian, shutdown.
// The banks are allocated before graphics start; the mouse is detected after,
// because its set-up depends on the graphics mode; the MIDI interrupt is
// installed only after all start-up drawing and removed before graphics close.
#include "app/mainbody.h"

#include "app/librarian.h"
#include "app/title.h"
#include "editor/keys.h"
#include "editor/layout.h"
#include "editor/screens.h"
#include "generate/editkeys.h"
#include "gfx/errors.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "graphs/editstate.h"
#include "midi/d50msg.h"
#include "midi/mpu.h"
#include "midi/notes.h"
#include "midi/simport.h"
#include "model/bank.h"
#include "model/disk.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/halt.h"
#include "platform/options.h"

namespace {

constexpr int HeapOverflowError = 203;   // the run-time's out-of-memory error

}  // namespace

void InstallHooks() {
  SetIdlePollHook(IdlePoll, IdlePollPending);
  SetEditorKeyHandler(EditorKeyHandler);
  SetGenerateKeyHandler(GenerateKey);
  InstallSimPort();
}

void RunSystem() {
  // Start-up step 1: the text screen.
  ClrScr();

  // Step 2: both banks, before anything else is set up.
  if (!AllocateBanks()) {
    WriteLine("Runtime error " + std::to_string(HeapOverflowError));
    Halt(HeapOverflowError);
  }

  // Step 3: graphics and the toolkit's switches.
  GraphicsStart();
  SetErrorsFatal();
  SetErrorPause();
  EnableLabelBars();
  SetTextJustify(LeftText, BottomText);   // text is placed by its baseline

  // Step 4: the work buffers. EditBuffer and DiskBuffer are not initialised here.
  Lib.BankName = {};
  Lib.BankPage = {0, 0};
  Lib.SwapBuffer.fill(0xFF);
  Msg.SendData.fill(0xFF);
  Msg.ReceivedMessage.fill(0xFF);
  Ed.ToneCopyBuffer.fill(0xFF);

  // Step 5: the fixed windows and graph windows.
  SetupGraphWindows();

  // Step 6: the mouse, whose set-up depends on the graphics mode.
  DetectMouse();
  ResetMouse();
  ShowMouse();

  // Step 7: the title screen (--quick goes past it).
  if (!Machine.Quick) TitleScreen();

  // Step 8: the set-up screen, shown for 4 seconds (a moment with --quick).
  ShowGraphicsSetup();

  // Step 9: every editor screen drawn once with PreDrawMode set and saved as
  // an image, then the backdrop; PreDrawMode is clear afterwards.
  PreDrawScreens();

  // Step 10: from here on bytes from the MPU-401 are collected in the receive ring.
  MpuInstall();

  // Step 11: the librarian, until the user leaves it (it frees the banks and
  // resets the interface on the normal exit).
  RunLibrarian();

  // Shutdown step 1: the interrupt line masked again, the old vector back.
  MpuRemove();
  // Shutdown step 2: the saved window images.
  ReleaseAllImages();

  // Shutdown step 3: leave graphics.
  ClearDevice();
  GraphicsEnd();
  ClrScr();
  // The librarian frees the banks on its normal exit; when INITBANK.D50 could
  // not be read it returns without doing so.
  ReleaseBanks();

  // Shutdown step 4. A run that could not read INITBANK.D50 did no work: its
  // end says so to whoever started it.
  Halt(Disk.InitBankFailed ? ExitNoInitBank : 0);
}
