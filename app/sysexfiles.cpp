#include "app/sysexfiles.h"

#include <algorithm>

#include "app/bankfiles.h"
#include "app/lastnames.h"
#include "app/recovery.h"
#include "app/unsaved.h"
#include "editor/screens.h"
#include "gfx/input.h"
#include "gfx/screen.h"
#include "midi/mpu.h"
#include "midi/smffile.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr uint16_t NoticeMs = 2000;   // a notice stays as long as an error
constexpr uint8_t UnitMask = 0x0F;

// A slot as the list shows it, without the blank of a one-digit number.
std::string SlotText(int16_t patch) {
  std::string label = PatchLabel(patch);
  label.erase(0, label.find_first_not_of(' '));
  return label;
}

void Notice(const std::string& text) {
  ShowMessage(text);
  Delay(NoticeMs);
}

void PutPatch(const PatchData& patch, int16_t slot) {
  std::copy(patch.begin(), patch.end(), CurrentBankData().begin() + PatchOffset(slot));
}

}  // namespace

std::string SysexFaultText(SyxFault fault) {
  switch (fault) {
    case SyxFault::None: return "";
    case SyxFault::Empty: return "SYSEX FILE IS EMPTY !";
    case SyxFault::NotSysex:
    case SyxFault::NotD50: return "NOT A D-50 SYSEX FILE !";
    case SyxFault::CutOff: return "SYSEX MESSAGE INCOMPLETE !";
    case SyxFault::BadMessage: return "BAD SYSEX MESSAGE !";
    case SyxFault::BadChecksum: return "SYSEX CHECKSUM ERROR !";
    case SyxFault::BadAddress: return "SYSEX ADDRESS ERROR !";
    case SyxFault::Cancelled: return "SYSEX TRANSFER WAS CANCELLED !";
    case SyxFault::NoData: return "NO PATCH OR BANK DATA IN FILE !";
  }
  return "BAD SYSEX MESSAGE !";
}

bool ReadSysexFile(const std::string& name) {
  SysexFiles.Image = SyxImage{};
  RecordFile file;
  CheckIo(FileOpenRead(file, name));
  if (Disk.IoFailed) return false;
  std::vector<uint8_t> bytes;
  int64_t size = 0;
  int16_t code = FileSizeBytes(file, size);
  const bool tooLarge = code == 0 && size > SysexFileLimit;
  if (code == 0 && !tooLarge) {
    bytes.resize(static_cast<size_t>(size));
    code = FileReadBytes(file, bytes.data(), bytes.size());
  }
  CheckIo(code);
  const bool failed = Disk.IoFailed;
  CheckIo(FileClose(file));
  if (failed || Disk.IoFailed) {
    Disk.IoFailed = true;
    return false;
  }
  if (tooLarge) {
    ShowError("SYSEX FILE TOO LARGE !");
    return false;
  }
  std::string error;   // the reader's long explanation; the message line has room for the kind only
  // A Standard MIDI File (a dump recorded in a sequencer) is read through the
  // same checks, its D-50 system exclusive taken from its tracks.
  SmfSysex smf;
  if (LooksLikeSmf(bytes) ? !ReadSmf(bytes, SysexFiles.Image, smf, error) : !ReadSyx(bytes, SysexFiles.Image, error)) {
    ShowError(SysexFaultText(SysexFiles.Image.Fault));
    SysexFiles.Image = SyxImage{};
    return false;
  }
  return true;
}

void SysexToLibrary() {
  const SyxImage& image = SysexFiles.Image;
  const int count = static_cast<int>(image.Patches.size());
  if (image.HasBank) {
    if (!ConfirmReplaceBank()) return;
    // The whole bank, reverb data included; what the dump does not cover
    // reads 0x80 as after a bulk dump that ended early. Single patches beside
    // the bank go to slots 1 on, as d50bank import puts them.
    CurrentBankData() = image.BankData;
    for (int p = 0; p < std::min(count, PatchesPerBank); ++p) PutPatch(image.Patches[p], static_cast<int16_t>(p + 1));
    Lib.BankName[Lib.CurrentBank - 1] = Disk.FileName;
    KeepBank(Lib.CurrentBank);   // as in the file: nothing to recover
    KeepLastFileName(Lib.CurrentBank, Disk.FileName);
    if (image.BankBytes < BulkDumpSize)
      Notice("BANK INCOMPLETE : " + std::to_string(image.BankBytes) + " OF " + std::to_string(BulkDumpSize) + " BYTES");
    return;
  }
  if (count == 0) return;   // the reader refuses a file without data; nothing to put anywhere
  if (count == 1) {
    // As Return on a slot: the patch is carried, Ins stores it.
    Lib.EditBuffer = image.Patches[0];
    KeepEditBuffer();
    Lib.PatchCopied = true;
    ShowPatchName();
    if (image.PatchBytes[0] < PatchSize)
      Notice("PATCH INCOMPLETE : " + std::to_string(image.PatchBytes[0]) + " OF " + std::to_string(PatchSize) +
             " BYTES");
    return;
  }
  SysexFiles.PatchesLoaded = 0;
  const int16_t first = CurrentPatch();
  const std::string question =
      "LOAD " + std::to_string(count) + " PATCHES FROM SLOT " + SlotText(first) + " ?  Y>es,  N>o";
  if (Prompt({'Y', 'N'}, question) != 'Y') return;
  const int fit = std::min(count, PatchesPerBank - first + 1);
  for (int i = 0; i < fit; ++i) PutPatch(image.Patches[i], static_cast<int16_t>(first + i));
  SysexFiles.PatchesLoaded = static_cast<int16_t>(fit);
  if (fit < count)
    ShowError(std::to_string(fit) + " OF " + std::to_string(count) + " PATCHES LOADED, SLOT " +
              SlotText(PatchesPerBank) + " REACHED !");
  else
    Notice(std::to_string(count) + " PATCHES LOADED");
}

void WriteSysexFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  RecordFile file;
  CheckIo(FileCreate(file, name));
  if (Disk.IoFailed) return;
  CheckIo(FileWriteBytes(file, bytes.data(), bytes.size()));
  const bool failed = Disk.IoFailed;
  // Closing after a failed write drops the temporary file; the old file stays.
  CheckIo(FileClose(file));
  if (failed) Disk.IoFailed = true;
}

void SysexLoad() {
  std::string file;
  if (!ChooseLoadFile("Sysex Load :  D>ir,   L>oad,  <Esc>", "LOAD SYSEX  ", "SYX", file)) return;
  if (ReadSysexFile(file)) SysexToLibrary();
}

void SysexSave() {
  if (!ChooseSaveName("Sysex Save :  D>ir,   S>ave,  <Esc>", "SAVE SYSEX ", "SYX")) return;
  std::vector<uint8_t> bytes;
  std::string error;
  // Bytes never filled (0x80 after a short dump, 0xFF after a short file)
  // have no 7-bit form: such a bank is not written at all.
  if (!WriteSyxBank(CurrentBankData(), static_cast<uint8_t>(Mpu.MidiChannel & UnitMask), bytes, error)) {
    ShowError("BANK INCOMPLETE : NOT SAVED AS SYSEX !");
    return;
  }
  ShowMessage(" " + Disk.FileName + ".SYX     Saving to disk");
  // The name changes before the write, as for a bank file.
  Lib.BankName[Lib.CurrentBank - 1] = Disk.FileName;
  WriteSysexFile(Disk.FileName + ".SYX", bytes);
  if (!Disk.IoFailed) BankSaved(Lib.CurrentBank);
}
