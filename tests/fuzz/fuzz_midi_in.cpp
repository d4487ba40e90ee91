// Arbitrary byte streams from MIDI in, through the emulated MPU-401 and the
// receive interrupt, into the readers of incoming MIDI: the idle poll, the
// handshake wait, the data request and both bulk transfers. Nothing may
// crash, write outside a buffer or wait without end.
//
// Input: byte 0 picks the reader and the interface's switches; the rest is
// cut into pieces (a length byte, then up to 63 bytes), one piece arriving at
// each poll point. A key comes 3 s after the last piece, for the waits that
// only a key ends. Every input starts on a machine reset as a run starts:
// the clock at 0, an empty transcript, every device and system record fresh.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/input.h"
#include "gfx/screen.h"
#include "midi/bulk.h"
#include "midi/d50msg.h"
#include "midi/mpu.h"
#include "midi/notes.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "machine/machine.h"
#include "platform/midiport.h"
#include "platform/mpu401.h"
#include "tests/fresh_machine.h"
#include "tests/fuzz/fuzz_report.h"

namespace {

struct FuzzPort final : MidiPort {
  bool Send(const uint8_t*, size_t) override { return true; }
  void Close() override {}
  bool MachineClocked() const override { return true; }
};

struct FuzzFeed {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t At = 0;
  uint32_t EndedAt = 0;
  bool KeyGiven = false;
};
FuzzFeed Feed;

void FeedHook() {
  MidiPort* port = CurrentMidiPort();
  if (port == nullptr || port->Receiver.load() == nullptr) return;
  if (Feed.At < Feed.Size) {
    size_t length = Feed.Data[Feed.At++] & 0x3F;
    length = std::min(length, Feed.Size - Feed.At);
    port->Deliver(Feed.Data + Feed.At, length);
    Feed.At += length;
    Feed.EndedAt = NowMs();
  } else if (!Feed.KeyGiven && NowMs() - Feed.EndedAt >= 3000) {
    Feed.KeyGiven = true;
    PushKey(KeyEsc);
  }
}

// The whole machine afresh, as for a new run.
void StartAfresh() {
  StartFreshMachine("vga", "none");
  Clock.Virtual = true;
  TextConsole.EchoToStdout = false;   // the fatal end's notice is no output of the fuzzer
  GraphicsStart();
  AllocateBanks();
  AddPollHook(FeedHook);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  StartFuzzReport("fuzz_midi_in");
  StartAfresh();
  SetMidiPort(std::make_unique<FuzzPort>());
  Feed = FuzzFeed{data + 1, size - 1, 0, NowMs(), false};
  MpuInstall();
  Mpu401.DataInStop = true;
  Mpu401.ExclusiveToHost = true;
  Mpu401.Thru = (data[0] & 0x80) != 0;
  Mpu.MidiChannel = static_cast<int16_t>((data[0] >> 3) & 0x0F);
  try {
    switch (data[0] & 0x07) {
      case 0:
      case 1:
        for (int i = 0; i < 64; ++i) IdlePoll();
        break;
      case 2: WaitHandshake(); break;
      case 3: WaitHandshake(HandshakeLimitMs); break;
      case 4: RequestData(0, 0, 224); break;
      case 5: FetchEditBuffer(); break;
      case 6: ReceiveBank(); break;
      case 7: SendBank(); break;
    }
  } catch (const ProgramHalt& halt) {
    // The interface stopped answering (the run would end here), or the time limit.
    if (halt.Code == ExitScriptEnded) ++FuzzReport.TimeLimitStops;
  }
  MpuRemove();
  return 0;
}
