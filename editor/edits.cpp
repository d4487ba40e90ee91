// Undo and redo keys, partial mutes, swaps, copies, initialising and taking
// a tone: each a bracketed step of the edit history (editor/history.h).
#include "editor/edits.h"

#include <algorithm>

#include "editor/catalogue.h"
#include "editor/history.h"
#include "editor/initbank.h"
#include "editor/keys.h"
#include "editor/levels.h"
#include "editor/screens.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "graphs/editstate.h"
#include "midi/d50msg.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/transcript.h"

namespace {

constexpr int ToneSize = 192;   // two partial blocks and a common block
constexpr uint32_t NoteMs = 1000;   // a note stays this long in the status box
// The patch the initialise key takes its partials and tones from.
constexpr int InitPatchNumber = 1;

bool EditorScreenShown() {
  return Screens.PatchScreenActive || Screens.ToneScreenActive || Screens.PartialScreenActive;
}

uint8_t UpperCase(uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

// After a note or a question: the status box as it was before, its values
// again where it was shown, else the screen under it.
void PutBackStatusBox(bool wasShown) {
  if (wasShown) {
    DrawStatusBox();
  } else if (Screens.StatusSaved) {
    RestoreUnder(StatusAreaWindow, 0, 0);
    Screens.StatusSaved = false;
  }
}

// `count` bytes at `from` and `to` of the EditBuffer change places.
void SwapBytes(int from, int to, int count) {
  std::swap_ranges(Lib.EditBuffer.begin() + from, Lib.EditBuffer.begin() + from + count,
                   Lib.EditBuffer.begin() + to);
}

void CopyBytes(const uint8_t* from, int to, int count) {
  std::copy_n(from, count, Lib.EditBuffer.begin() + to);
}

// Runs `change` on the EditBuffer as one undo step, sends what it changed,
// and draws the screen again.
template <typename Change>
void EditAndShow(Change change) {
  BeginEditStep();
  const PatchData before = Lib.EditBuffer;
  change();
  SendChangedBytes(before);
  if (Lib.EditBuffer != before) Lib.PatchCopied = true;
  EndEditStep();
  RedrawEditScreen();
}

void NothingTo(const char* what) {
  Beep();
  BriefNote(std::string("Nothing To ") + what);
}

// The patch number typed as the librarian shows it: two digits 1..64
// ("7" and Enter is 7), or 11..88 with Roland numbering. 0: Esc.
int16_t AskPatchNumber(int bank) {
  const std::string question = "Bank " + std::to_string(bank) + " Patch No ? ";
  for (;;) {
    std::string typed;
    for (;;) {
      const std::string shown = typed + std::string(2 - typed.size(), '_');
      const uint8_t key = AskInStatusBox(question + shown, "0123456789\r");
      if (key == KeyEsc) return 0;
      if (key == KeyReturn) {
        if (!typed.empty() && !Lib.RolandNumbering) break;
        continue;
      }
      typed += static_cast<char>(key);
      if (typed.size() == 2) break;
    }
    int16_t patch = 0;
    if (Lib.RolandNumbering) {
      const int a = typed[0] - '0', b = typed[1] - '0';
      if (a >= 1 && a <= 8 && b >= 1 && b <= 8) patch = static_cast<int16_t>(8 * (a - 1) + b);
    } else {
      patch = static_cast<int16_t>(std::stoi(typed));
    }
    if (patch >= 1 && patch <= PatchesPerBank) return patch;
    Beep();   // no such patch: ask again
  }
}

}  // namespace

void StatusNote(const std::string& text) {
  TranscriptLine("msg", text);
  Ed.StatusNote = text;
  DrawStatusBox();
}

void BriefNote(const std::string& text) {
  const bool shown = Screens.StatusSaved;
  StatusNote(text);
  Delay(NoteMs);
  PutBackStatusBox(shown);
}

uint8_t AskInStatusBox(const std::string& text, const std::string& answers) {
  StatusNote(text);
  for (;;) {
    uint8_t key = UpperCase(ReadKey());
    if (key == 0) {
      if (KeyPressed()) ReadKey();   // an extended key answers nothing
      continue;
    }
    if (key == KeyEsc || answers.find(static_cast<char>(key)) != std::string::npos) return key;
  }
}

namespace {

// Ctrl+Z or Ctrl+Y: the step taken and shown, or the note that there is none.
void HistoryKey(bool (*move)(), const char* what) {
  if (!EditorScreenShown()) return;
  if (move())
    RedrawEditScreen();
  else
    NothingTo(what);
}

}  // namespace

void UndoKey() { HistoryKey(UndoEdit, "Undo"); }
void RedoKey() { HistoryKey(RedoEdit, "Redo"); }

void TogglePartialMute(int16_t partial) {
  if (!EditorScreenShown() || partial < 0 || partial > 3) return;
  const int offset = (partial < 2 ? UpperCommon : LowerCommon) + PartialMuteOffset;
  BeginEditStep();
  uint8_t& mutes = Lib.EditBuffer[static_cast<size_t>(offset)];
  // A stored byte outside 0..3 (an incomplete patch) keeps only the two bits.
  mutes = static_cast<uint8_t>((mutes & 3) ^ (1 << (partial % 2)));
  SendParameter(static_cast<uint16_t>(offset), mutes);
  Lib.PatchCopied = true;
  EndEditStep();
  if (Screens.MutesShown) {
    HideMouse();
    DrawMutesBox(0, 0);
    KeepFieldCursor();
    ShowMouse();
  }
}

void SwapTones() {
  if (!Screens.ToneScreenActive) return;
  EditAndShow([] { SwapBytes(UpperPartial1, LowerPartial1, ToneSize); });
}

void PartialCopyOrSwap() {
  if (!Screens.ToneScreenActive) return;
  const bool shown = Screens.StatusSaved;
  const uint8_t key = AskInStatusBox(" S>wap, 1>2, 2>1, <Esc>", "S12");
  PutBackStatusBox(shown);
  const int first = ToneSize * (Ed.CurrentTone == 1 ? 1 : 0), second = first + ParameterBlockSize;
  switch (key) {
    case 'S': EditAndShow([&] { SwapBytes(first, second, ParameterBlockSize); }); break;
    case '1': EditAndShow([&] { CopyBytes(Lib.EditBuffer.data() + first, second, ParameterBlockSize); }); break;
    case '2': EditAndShow([&] { CopyBytes(Lib.EditBuffer.data() + second, first, ParameterBlockSize); }); break;
    default: break;
  }
}

void InitialiseCurrent() {
  const PatchData init = MakeInitPatch(InitPatchNumber);
  if (Screens.PartialScreenActive) {
    const int p = std::clamp<int>(Ed.CurrentPartial, 0, 3);
    const int block = ParameterBlockSize * p + (p >= 2 ? ParameterBlockSize : 0);
    EditAndShow([&] { CopyBytes(init.data() + block, block, ParameterBlockSize); });
  } else if (Screens.ToneScreenActive) {
    const int tone = ToneSize * (Ed.CurrentTone == 1 ? 1 : 0);
    EditAndShow([&] { CopyBytes(init.data() + tone, tone, ToneSize); });
  }
}

void TakeTone() {
  if (!Screens.PatchScreenActive) return;
  const bool shown = Screens.StatusSaved;
  const uint8_t bankKey = AskInStatusBox("Take Tone : Bank 1/2 ?", "12");
  int16_t patch = 0;
  uint8_t from = KeyEsc, into = KeyEsc;
  if (bankKey != KeyEsc) patch = AskPatchNumber(bankKey - '0');
  if (patch != 0) from = AskInStatusBox("From U>pper L>ower Tone ?", "UL");
  if (from != KeyEsc) into = AskInStatusBox("Into U>pper L>ower Tone ?", "UL");
  PutBackStatusBox(shown);
  if (into == KeyEsc) return;
  const Bank& bank = BankOf(bankKey - '0');
  const uint8_t* source = bank.data() + PatchOffset(patch) + (from == 'L' ? ToneSize : 0);
  // A tone of a patch that never arrived whole (bytes above 127) is no tone.
  if (std::any_of(source, source + ToneSize, [](uint8_t b) { return b > 127; })) {
    Beep();
    StatusNote("Tone Incomplete : Not Taken");
    Delay(NoteMs);
    PutBackStatusBox(shown);
    return;
  }
  EditAndShow([&] { CopyBytes(source, into == 'L' ? ToneSize : 0, ToneSize); });
}
