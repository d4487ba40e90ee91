#include "gfx/input.h"

#include <algorithm>
#include <string>
#include <utility>

#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "platform/clock.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/ports.h"
#include "platform/speaker.h"
#include "platform/transcript.h"

namespace {

void (*IdlePollHook)() = nullptr;
bool (*IdlePollPendingHook)(uint32_t interruptsDelivered) = nullptr;

constexpr uint16_t MouseReset = 0, MouseShow = 1, MouseHide = 2, MouseRead = 3, MouseSetPosition = 4,
                         MousePressData = 5, MouseReleaseData = 6;
constexpr uint16_t MouseDriverPresent = 0xFFFF;
constexpr uint16_t LeftButton = 1, RightButton = 2, BothButtons = 3;
constexpr uint8_t HerculesBiosMode = 6;   // what the mouse driver expects to find on Hercules
constexpr uint8_t EmptyHotLetter = 0xFF;
constexpr int16_t MessageColumn = 33, MessageRow = 23, MessageCells = 44;
constexpr int16_t MessageClickRow = 22;   // the cell row whose bottom edge is row 23's baseline
constexpr size_t HotLettersMatched = 8;   // a click is matched against the first 8 pairs
constexpr uint16_t BeepHertz = 1200;
constexpr uint16_t BeepOnMs = 20, BeepOffMs = 25, ErrorPauseMs = 2000;
constexpr uint16_t DragSampleMs = 70, HotLetterRepeatMs = 100;
constexpr int16_t BlinkSteps = 150;
constexpr uint64_t BlinkPeriodUs = uint64_t{BlinkSteps + 1} * 1000;
constexpr int16_t FieldCursorWindow = 21;
// The most polls of the mouse one pass of a waiting loop makes before it acts
// on a click: the idle poll's, the key wait's and the librarian's second read.
constexpr uint8_t TapPolls = 3;

void CallMouse(uint16_t function, uint16_t cx = 0, uint16_t dx = 0, uint16_t bx = 0) {
  MouseRegisters regs;
  regs.AX = function;
  regs.BX = bx;
  regs.CX = cx;
  regs.DX = dx;
  MouseInterrupt(regs);
  In.MouseAX = regs.AX;
  In.MouseBX = regs.BX;
  In.MouseCX = regs.CX;
  In.MouseDX = regs.DX;
}

bool Hercules() { return Scr.DriverNumber == HercMonoDriver; }

// Logical grid column of a pixel column (the 80-column layout sits 4 columns in on Hercules).
int16_t LogicalColumn(int32_t x) {
  return static_cast<int16_t>(x / std::max<uint8_t>(Scr.CellWidth, 1) - (Hercules() ? 4 : 0));
}

uint8_t UpperCase(uint8_t key) { return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key; }

// The key a clicked hot letter gives: "c" (of <Esc>) is Esc, "n" (of <Rtn>)
// Return, "r" a space; any other letter is itself, not upper-cased.
uint8_t HotLetterKey(uint8_t letter) {
  switch (letter) {
    case 'c': return KeyEsc;
    case 'n': return KeyReturn;
    case 'r': return ' ';
    default: return letter;
  }
}

// A click on the message line: the first of the first 8 hot letters whose
// column lies within one cell left and two cells right of the click.
bool MatchHotLetter(uint8_t& key) {
  for (size_t i = 0; i < HotLettersMatched; ++i) {
    const int c = In.HotLetters[i][0];
    if (In.ClickColumn - 1 <= c && c <= In.ClickColumn + 2) {
      key = HotLetterKey(In.HotLetters[i][1]);
      return true;
    }
  }
  return false;
}

// The left and right buttons' presses the driver counted since the last read:
// `Tapped` holds the buttons pressed that are up again now (their click came
// and went between two polls), X and Y where the last of them was pressed.
struct CountedClicks {
  uint16_t Tapped = 0;
  uint16_t Pressed = 0;   // the buttons whose press began since the last read
  int16_t X = 0, Y = 0;
};
CountedClicks TakeCountedClicks(uint16_t buttonsNow) {
  CountedClicks counted;
  for (uint16_t b = 0; b < 2; ++b) {
    const uint16_t bit = static_cast<uint16_t>(1u << b);
    CallMouse(MousePressData, 0, 0, b);
    if (In.MouseBX == 0) continue;
    counted.Pressed |= bit;
    if ((buttonsNow & bit) == 0) {
      counted.Tapped |= bit;
      counted.X = static_cast<int16_t>(In.MouseCX);
      counted.Y = static_cast<int16_t>(In.MouseDX);
    }
  }
  return counted;
}

// Whether a held button's repeat has still to wait: no longer once it is due,
// or once the left button has been let go (also when pressed again since:
// the driver counted the release) or another button has joined it.
bool RepeatWaits() {
  if (!In.RepeatHeld) return false;
  CallMouse(MouseReleaseData, 0, 0, 0);
  const bool changed = In.MouseBX != 0 || (In.MouseAX & BothButtons) != LeftButton;
  if (changed || static_cast<int32_t>(In.RepeatDueMs - NowMs()) <= 0) In.RepeatHeld = false;
  return In.RepeatHeld;
}

}  // namespace

void DetectMouse() {
  In.MouseAX = In.MouseBX = In.MouseCX = In.MouseDX = 0;
  CallMouse(MouseReset);
  if (In.MouseAX == MouseDriverPresent) In.MousePresent = true;
  if (In.MousePresent && Scr.ModeNumber == 0) BiosVideoModeByte() = HerculesBiosMode;
}

void ResetMouse() {
  if (In.MousePresent) CallMouse(MouseReset);
}

void ShowMouse() {
  if (!In.MousePresent) return;
  for (int i = 0; i < 8; ++i) CallMouse(MouseShow);
}

void HideMouse() {
  if (In.MousePresent) CallMouse(MouseHide);
}

void PollMouse() {
  In.ExitRequest = false;
  In.DescendRequest = false;
  if (!In.MousePresent) return;
  CallMouse(MouseRead);
  uint16_t buttons = In.MouseBX;
  int16_t x = static_cast<int16_t>(In.MouseCX), y = static_cast<int16_t>(In.MouseDX);
  // A press let go before a poll saw it (a tap) reads as down, where it was
  // pressed, until what it does is taken (TakeClick, MousePressUsed), at most
  // for the few polls one pass of a loop makes: it acts as a held click would.
  const CountedClicks counted = TakeCountedClicks(buttons);
  if (counted.Tapped != 0) {
    In.TappedButtons |= counted.Tapped;
    In.TapX = counted.X;
    In.TapY = counted.Y;
    In.TapPollsLeft = TapPolls;
  }
  In.TappedButtons &= static_cast<uint16_t>(~buttons);   // a button down again reads as itself
  if (In.TappedButtons != 0 && In.TapPollsLeft-- == 0) In.TappedButtons = 0;
  In.ClickReleased = (In.TappedButtons & LeftButton) != 0;
  if (In.TappedButtons != 0) {
    buttons |= In.TappedButtons;
    x = In.TapX;
    y = In.TapY;
  }
  if ((counted.Pressed & LeftButton) != 0) In.ClickNew = true;
  if ((buttons & LeftButton) == 0) In.ClickNew = false;
  if (counted.Pressed != 0) In.PressUsed = false;   // a new press: the one that acted has ended
  if (buttons == 0)
    In.PressUsed = false;
  else if (In.PressUsed)
    buttons = 0;   // the rest of a press that has acted, also when one of two buttons is let go first
  In.LastButtons = buttons;
  switch (buttons) {
    case 0:
      In.MouseDrag = false;
      break;
    case RightButton:
      In.LastKey = ' ';
      In.DescendRequest = true;
      break;
    case BothButtons:
      In.ExitRequest = true;
      break;
    case LeftButton:
      if (In.MouseDrag && !In.ClickReleased) {
        // Held without moving, the next sample can only give 0: the pass
        // rests until the mouse moves, the button comes up, a key comes or
        // the loop's next timed step (a blink, a time-bar step) is due.
        RestForInput(In.NextStepMs);
        // Measure the movement over 70 ms, then put the pointer back, so a long
        // drag gives a series of small deltas. A key ends the sample early:
        // it is not kept waiting behind the drag.
        const int16_t y0 = y;
        HideMouse();
        DelayUnlessKey(DragSampleMs);
        CallMouse(MouseRead);
        if (In.MouseBX == LeftButton) {
          In.ValueDelta = static_cast<int16_t>(y0 - static_cast<int16_t>(In.MouseDX));
          CallMouse(MouseSetPosition, static_cast<uint16_t>(In.ClickX), static_cast<uint16_t>(In.ClickY));
        }
      } else {
        In.ClickColumn = LogicalColumn(x);
        In.ClickRow = static_cast<int16_t>(y / std::max<uint8_t>(Scr.CellHeight, 1));
        In.ClickX = x;
        In.ClickY = y;
        In.ClickPending = true;
      }
      break;
    default:   // a middle button changes nothing
      break;
  }
}

void MousePressUsed() {
  if (In.LastButtons == RightButton || In.LastButtons == BothButtons) {
    In.PressUsed = true;
    In.TappedButtons = 0;
  }
}

void TakeClick() { In.TappedButtons &= static_cast<uint16_t>(~LeftButton); }

void ForgetMouseState() {
  if (In.MousePresent) TakeCountedClicks(0);   // clicks made before the level started
  In.TappedButtons = 0;
  In.ClickReleased = false;
  In.ClickNew = false;
  In.ClickPending = false;
  In.MouseDrag = false;
  In.DescendRequest = false;
  In.ExitRequest = false;
  In.RepeatHeld = false;
}

void RepeatWhileHeld(uint16_t ms) {
  In.RepeatHeld = In.MousePresent && In.LastButtons == LeftButton && !In.ClickReleased;
  if (!In.RepeatHeld) return;
  In.RepeatDueMs = NowMs() + ms;
  CallMouse(MouseReleaseData, 0, 0, 0);   // releases are counted from here on
}

void Beep() {
  for (int i = 0; i < 2; ++i) {
    Sound(BeepHertz);
    Delay(BeepOnMs);
    NoSound();
    Delay(BeepOffMs);
  }
}

void ShowMessage(const std::string& text) {
  const std::string shown = text.substr(0, ToolkitTextLength);
  TranscriptLine("msg", shown);
  const int16_t x = static_cast<int16_t>(ClampColumn(MessageColumn) * Scr.CellWidth);
  const int16_t y = static_cast<int16_t>(MessageRow * Scr.CellHeight + Scr.BaselineOffset);
  SetFillStyle(EmptyFill, 0);
  SetTextStyle(DefaultFont, HorizDir, 1);
  Bar(x, static_cast<int16_t>(y - TextHeight("W")), static_cast<int16_t>(x + MessageCells * TextWidth("W")),
      static_cast<int16_t>(y - 1));
  MoveTo(x, y);
  for (auto& pair : In.HotLetters) pair = {EmptyHotLetter, EmptyHotLetter};
  size_t next = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const char c = shown[i];
    if (c == '>' && next < In.HotLetters.size()) {
      const uint8_t letter = i > 0 ? static_cast<uint8_t>(shown[i - 1]) : 0;
      In.HotLetters[next++] = {static_cast<uint8_t>(LogicalColumn(GetX())), letter};
    }
    OutText(std::string(1, c));
  }
}

void ShowError(const std::string& text) {
  Beep();
  ShowMessage(text);
  Delay(ErrorPauseMs);
}

void SetIdlePollHook(void (*hook)(), bool (*pending)(uint32_t interruptsDelivered)) {
  IdlePollHook = hook;
  IdlePollPendingHook = pending;
}

void WaitKey(int16_t window) {
  ShowMouse();
  In.LastKey = '_';
  In.EditorKeysLive = false;
  for (;;) {
    // A held button's next repeat not yet due: the pass rests until it is
    // (or the blink), a key or a change of the buttons ending the rest.
    const bool repeatWaits = RepeatWaits();
    if (window != 0) BlinkTick(window, !repeatWaits);   // a blinking wait rests there
    if (IdlePollHook != nullptr) IdlePollHook();
    if (repeatWaits) {
      if (!KeyBufferEmpty()) {
        In.LastKey = UpperCase(ReadKey());
        break;
      }
      RestForInput(window != 0 ? std::min(In.RepeatDueMs, BlinkDueMs()) : In.RepeatDueMs);
      continue;
    }
    if (In.MousePresent) {
      In.ValueDelta = 0;
      // The button still down from a plain click the caller has carried out:
      // the same click again comes only when the mouse moves or lets go.
      // (A tap's button is already up: nothing is held, no rest.)
      if (std::exchange(In.HeldClickDone, false) && In.LastButtons == LeftButton && !In.ClickReleased)
        RestForInput(NoDeadline);
      PollMouse();
      if (In.ExitRequest || In.LastKey == ' ') {
        MousePressUsed();   // one "_" or one space per press, however long it is held
        break;
      }
      if (In.LastButtons == LeftButton) {
        uint8_t key = 0;
        if (In.ClickRow == MessageClickRow && MatchHotLetter(key)) {
          In.LastKey = key;   // acted on at once; held, it repeats about every 100 ms
          RepeatWhileHeld(HotLetterRepeatMs);
        } else {
          In.LastKey = 0;   // the click's place stays in ClickColumn/ClickRow for the caller
        }
        TakeClick();
        break;
      }
    }
    if (window == 0) RestForInput(NoDeadline);
    if (KeyPressed()) {
      In.LastKey = UpperCase(ReadKey());   // an extended key gives 0 and leaves its second code
      break;
    }
  }
  HideMouse();
}

uint8_t Prompt(std::initializer_list<uint8_t> allowed, const std::string& text) {
  ShowMessage(text);
  for (;;) {
    WaitKey(0);
    if (std::find(allowed.begin(), allowed.end(), In.LastKey) != allowed.end()) return In.LastKey;
    Beep();
  }
}

void DropExtendedCode() {
  const bool click = In.MousePresent && In.LastButtons == LeftButton;
  if (In.LastKey == 0 && !click && !KeyBufferEmpty()) ReadKey();
}

bool RestForInput(uint32_t deadlineMs) {
  // MIDI input that came in since the last rest, or that IdlePoll left for
  // its next pass (it takes one message a pass), and is still waiting: this
  // pass comes at once. Acknowledges of our own sends are no input.
  const uint32_t delivered = InterruptsDelivered();
  if (IdlePollPendingHook != nullptr && IdlePollPendingHook(delivered)) return RestUntil(NowMs());
  return RestUntil(deadlineMs, delivered);   // one coming in from here on ends the rest
}

uint32_t BlinkDueMs() {
  return NowMs() + static_cast<uint32_t>(std::max(BlinkSteps + 1 - In.BlinkCount, 0));
}

void BlinkTick(int16_t window, bool rest) {
  // Time since the last pass counts, to the microsecond: a rest a flood of
  // pointer events cuts short counts what it lasted, not a millisecond.
  auto count = [](uint64_t now) {
    if (now >= In.BlinkSeenUs && now - In.BlinkSeenUs <= BlinkPeriodUs) {
      const uint64_t total =
          uint64_t(std::max<int16_t>(In.BlinkCount, 0)) * 1000 + In.BlinkFractionUs + (now - In.BlinkSeenUs);
      const uint64_t capped = std::min(total, BlinkPeriodUs);
      In.BlinkCount = static_cast<int16_t>(capped / 1000);
      In.BlinkFractionUs = static_cast<uint32_t>(capped % 1000);
    }
    In.BlinkSeenUs = now;
  };
  count(NowUs());
  if (rest && In.BlinkCount <= BlinkSteps) {
    RestForInput(BlinkDueMs());
    count(NowUs());
  }
  if (In.BlinkCount > BlinkSteps) {
    HideMouse();
    In.BlinkCount = 0;
    In.BlinkFractionUs = 0;
    In.CursorShown = !In.CursorShown;
    SelectWindow(window);
    InvertWindow();
    ShowMouse();
  }
}

void CursorOff(int16_t window) {
  if (!In.CursorShown) return;
  HideMouse();
  In.CursorShown = false;
  SelectWindow(window);
  InvertWindow();
  ShowMouse();
}

void SetFieldCursor(int16_t column, int16_t row, int16_t width, int16_t offset) {
  CursorOff(FieldCursorWindow);
  HideMouse();
  const int16_t h = Scr.CellHeight, bar = Scr.LabelBarHeight;
  const int16_t top = static_cast<int16_t>(h * (row - 2) + offset + 1);
  DefineWindow(FieldCursorWindow, static_cast<int16_t>(column - 1), top,
               static_cast<int16_t>(column + width - 1), static_cast<int16_t>(h * (row - 2) + offset + bar - 2));
  SelectWindow(FieldCursorWindow);
  InvertWindow();
  In.CursorShown = true;
  ShowMouse();
}
