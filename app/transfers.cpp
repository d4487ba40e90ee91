#include "app/transfers.h"

#include <cstdio>
#include <string>

#include "app/libops.h"
#include "app/mainbody.h"
#include "app/recovery.h"
#include "editor/screens.h"
#include "gfx/input.h"
#include "gfx/screen.h"
#include "midi/mpu.h"
#include "midi/d50msg.h"
#include "platform/clock.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

namespace {

constexpr uint16_t LineMs = 2000;   // each further line of a finding stays this long
constexpr int ExitFailed = 1;

// The message line shows the count as a transfer moves on.
int ShownDone = -1;
void LineProgress(int done, int total, const char* what) {
  if (done == ShownDone && total != 0) return;
  ShownDone = total == 0 ? -1 : done;
  const int n = done < total ? done + 1 : total;
  ShowMessage(std::string(what) + (total == 0 ? "" : " " + std::to_string(n) + " OF " + std::to_string(total)) +
              "  Any key stops");
}

// Any key stops a transfer between two messages.
bool KeyStops() {
  if (!KeyPressed()) return false;
  In.LastKey = ReadKey();
  if (In.LastKey == 0 && KeyPressed()) ReadKey();   // the scan code of an extended key
  return true;
}

TransferReport LibrarianReport() {
  TransferReport report;
  report.Progress = LineProgress;
  report.StopRequested = KeyStops;
  ShownDone = -1;
  return report;
}

// A finished transfer: its text plainly, a failure as an error.
void ShowOutcome(const TransferReport& report) {
  if (report.Text.empty()) return;
  if (report.Outcome == XferOutcome::Done) {
    ShowMessage(report.Text);
    Delay(LineMs);
  } else {
    ShowError(report.Text);
  }
}

void AfterTransfer() {
  DrawList();
  if (Lib.Audition) SendProgramChange(static_cast<uint8_t>(CurrentPatch() - 1));
  DrawBankName();
}

// d50bank's progress line on a terminal, ended when the transfer is.
int TerminalDone = -1;
bool TerminalLineOpen = false;
void TerminalProgress(int done, int total, const char* what) {
  if (done == TerminalDone && total != 0) return;
  TerminalDone = total == 0 ? -1 : done;
  std::string text = what;
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (total == 0) std::fprintf(stderr, "\rd50bank: %s          ", text.c_str());
  else std::fprintf(stderr, "\rd50bank: %s %d of %d ", text.c_str(), done < total ? done + 1 : total, total);
  TerminalLineOpen = true;
  std::fflush(stderr);
}

// Programs without a user at the screen end when the interface stops
// answering, instead of waiting for a key.
int InterfaceLost() {
  std::fprintf(stderr, "the MIDI interface stopped answering (the port went away)\n");
  Halt(ExitFailed);
}

// The interface's start-up for a program without the librarian: false when
// no interface answers.
bool StartInterface() {
  SetFatalEndHook(InterfaceLost);
  GraphicsStart();
  MpuInstall();
  MpuDetect();
  if (!Mpu.MpuPresent) return false;
  MidiThruOff();
  MpuCommand(0x8B);
  MpuCommand(0x97);
  return true;
}

}  // namespace

void FetchBankCommand() {
  if (!Mpu.MpuPresent) return;
  TransferReport report = LibrarianReport();
  Bank& bank = CurrentBankData();
  FetchPatches(bank, report);
  if (report.Outcome == XferOutcome::Done) {
    Lib.BankName[Lib.CurrentBank - 1] = "D50 BANK";
    KeepBank(Lib.CurrentBank);   // the patches are what the D-50 holds
  }
  ShowOutcome(report);
  AfterTransfer();
}

void SendOneWayCommand() {
  if (!Mpu.MpuPresent) return;
  TransferReport report = LibrarianReport();
  SendBankOneWay(CurrentBankData(), report);
  ShowOutcome(report);
  if (report.Outcome == XferOutcome::Done) OfferVerify();
  AfterTransfer();
}

void OfferVerify() {
  if (!Mpu.MpuPresent) return;
  if (Prompt({'Y', 'N'}, "VERIFY ?   Y>es,   N>o") != 'Y') return;
  TransferReport report = LibrarianReport();
  VerifyBank(CurrentBankData(), report);
  if (report.Outcome == XferOutcome::Done && !report.Differing.empty()) report.Outcome = XferOutcome::BadAnswer;
  ShowOutcome(report);
}

void CheckMidiCommand() {
  if (!Mpu.MpuPresent) {
    ShowError("MPU not present !  DEMO mode active");
    return;
  }
  ShowMessage("CHECKING MIDI ....");
  const MidiCheck check = CheckMidi();
  const auto lines = MidiCheckLines(check);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 && check.Result != MidiCheckResult::Answered) {
      ShowError(lines[i]);
      continue;
    }
    ShowMessage(lines[i]);
    Delay(LineMs);
  }
  if (Lib.Audition) SendProgramChange(static_cast<uint8_t>(CurrentPatch() - 1));
}

void RunMidiCheck() {
  if (!StartInterface()) {
    std::printf("d50edit: no MIDI interface (--midi names none, or it does not answer); --list-midi shows the ports\n");
    Halt(ExitFailed);
  }
  const MidiCheck check = CheckMidi();
  for (const auto& line : MidiCheckReport(check)) std::printf("%s%s\n", line.rfind("  ", 0) == 0 ? "" : "d50edit: ", line.c_str());
  std::fflush(stdout);
  MpuRemove();
  Halt(check.Result == MidiCheckResult::Answered ? 0 : ExitFailed);
}

bool RunPortJob(const PortJob& job, Bank& bank, TransferReport& report, std::string& error) {
  Machine = MachineOptions{};
  Machine.Headless = true;
  Machine.Midi = job.Port;
  InstallHooks();
  report.Progress = job.ShowProgress ? TerminalProgress : nullptr;
  TerminalDone = -1;
  bool opened = false;
  try {
    MachineStart();
    if (!StartInterface()) {
      error = "no MIDI interface answers on \"" + job.Port + "\"";
    } else {
      opened = true;
      Mpu.MidiChannel = job.Unit;
      if (job.Send) {
        SendBankOneWay(bank, report);
        if (report.Outcome == XferOutcome::Done && job.Verify) {
          const std::string sent = report.Text;
          VerifyBank(bank, report);
          if (report.Outcome == XferOutcome::Done) report.Text = sent + "; " + report.Text;
        }
      } else {
        FetchPatches(bank, report);
      }
      MpuRemove();
    }
  } catch (const ProgramHalt& halt) {
    // The port could not be opened (MachineStart said why), or the
    // interface stopped answering.
    if (error.empty()) error = opened ? "the MIDI interface stopped answering" : "cannot open the MIDI port \"" + job.Port + "\"";
    opened = false;
  }
  MachineStop();
  if (TerminalLineOpen) std::fputc('\n', stderr);
  TerminalLineOpen = false;
  return opened;
}
