// Keyboard, mouse and the message line: hot letters, WaitKey's outcomes,
// Prompt, the mouse set-up, the blinking and the field cursor.
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/speaker.h"
#include "platform/transcript.h"
#include "tests/toolkit_fixture.h"

namespace {

const std::string PatchLine = "PATCH : L>oad, S>ave, <Rtn>, Q>uit";

void StartWithMouse(const std::string& adapter, bool installed = true) {
  StartToolkit(adapter);
  MouseSetInstalled(installed);
  DetectMouse();
  ResetMouse();
  ClearKeyBuffer();
}

// Pixel position of the middle of logical cell (column, cell row).
int16_t CellX(int column) { return static_cast<int16_t>(ClampColumn(static_cast<int16_t>(column)) * 8 + 3); }
int16_t CellY(int row) { return static_cast<int16_t>(row * Scr.CellHeight + Scr.CellHeight / 2); }

// The column of the ">" that ends `marker` in a message shown at column 33.
int MarkerColumn(const std::string& message, const std::string& marker) {
  return 33 + static_cast<int>(message.find(marker) + marker.size() - 1);
}

struct HotCase {
  const char* Name;
  const char* Adapter;
  std::string Message;
  const char* Marker;
  int Offset;   // cells right of the marker's ">"
  int Row;      // cell row clicked
  uint8_t Key;
};

TEST(Input, ClickingOnTheMessageLineGivesItsHotLetters) {
  const std::string load = "LOAD ? T>arget, F>etch, D>isk, S>ysex, <Esc>";
  const HotCase cases[] = {
      {"on the > of L>oad", "vga", PatchLine, "L>", 0, 22, 'L'},
      {"on the L", "vga", PatchLine, "L>", -1, 22, 'L'},
      {"on the character before the L", "vga", PatchLine, "L>", -2, 22, 'L'},
      {"on the o after the >", "vga", PatchLine, "L>", 1, 22, 'L'},
      {"three cells left of the >", "vga", PatchLine, "L>", -3, 22, 0},
      {"two cells right of the >", "vga", PatchLine, "L>", 2, 22, 0},
      {"the next hot letter", "vga", PatchLine, "S>", 0, 22, 'S'},
      {"<Rtn> is Return", "vga", PatchLine, "<Rtn>", 0, 22, KeyReturn},
      {"<Esc> is Esc", "vga", load, "<Esc>", 0, 22, KeyEsc},
      {"S>ysex between D>isk and <Esc>", "vga", load, "S>", 0, 22, 'S'},
      {"<Ins> is a lower-case s", "vga", "COPY : <Ins>", "<Ins>", -1, 22, 's'},
      {"a row above the message line", "vga", PatchLine, "L>", 0, 21, 0},
      {"hercules columns sit four further right", "herc", PatchLine, "L>", 0, 22, 'L'},
      {"small screen", "cga", PatchLine, "Q>", 1, 22, 'Q'},
  };
  for (const HotCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithMouse(c.Adapter);
    ShowMessage(c.Message);
    MouseHostMove(CellX(MarkerColumn(c.Message, c.Marker) + c.Offset), CellY(c.Row));
    MouseHostButtons(1);
    WaitKey(0);
    MouseHostButtons(0);
    EXPECT_EQ(In.LastKey, c.Key);
    EXPECT_FALSE(In.ExitRequest);
    EXPECT_EQ(In.ClickRow, c.Row);
  }
}

TEST(Input, ShowMessageRecordsHotLettersAndClearsTheLine) {
  StartWithMouse("vga");
  const size_t linesBefore = TranscriptText().size();
  ShowMessage(PatchLine);
  const std::array<std::array<uint8_t, 2>, 4> pairs{{{42, 'L'}, {49, 'S'}, {59, 'n'}, {63, 'Q'}}};
  for (size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(In.HotLetters[i], pairs[i]) << i;
  EXPECT_EQ(In.HotLetters[4][0], 0xFF);
  EXPECT_EQ(In.HotLetters[4][1], 0xFF);
  EXPECT_NE(TranscriptText().find("msg " + PatchLine + "\n", linesBefore), std::string::npos);

  // Twelve marks: the table keeps eleven and nothing beyond it.
  ShowMessage("a>b>c>d>e>f>g>h>i>j>k>l>");
  EXPECT_EQ(In.HotLetters[10][1], 'k');
  EXPECT_EQ(In.HotLetters[10][0], 33 + 21);

  // A shorter message clears 44 cells from column 33, whatever stood there.
  ShowMessage(std::string(44, 'W'));
  ShowMessage("");
  int lit = 0;
  for (int y = 23 * 14 - 10; y < 23 * 14 - 2; ++y)
    for (int x = 33 * 8; x < 77 * 8; ++x) lit += Pixel(x, y) != 0;
  EXPECT_EQ(lit, 0);
  for (const auto& pair : In.HotLetters) EXPECT_EQ(pair[0], 0xFF);
}

struct WaitCase {
  const char* Name;
  bool Mouse;
  uint16_t Buttons;
  int Row;
  std::vector<uint8_t> Keys;   // waiting before WaitKey (0 then a scan code: an extended key)
  uint8_t Key;
  bool Exit, Descend;
  int KeysLeft;
};

TEST(Input, WaitKeyOutcomes) {
  const WaitCase cases[] = {
      {"both buttons", true, 3, 10, {}, '_', true, false, 0},
      {"right button acts as the space bar", true, 2, 10, {}, ' ', false, true, 0},
      {"left button away from the message line", true, 1, 10, {}, 0, false, false, 0},
      {"a typed letter is upper-cased", true, 0, 10, {'q'}, 'Q', false, false, 0},
      {"an extended key leaves its scan code", true, 0, 10, {0, ScanF1}, 0, false, false, 1},
      {"a middle button changes nothing", true, 4, 10, {'a'}, 'A', false, false, 0},
      {"no mouse: the keyboard alone", false, 3, 10, {'y'}, 'Y', false, false, 0},
      {"the mouse comes before a waiting key", true, 3, 10, {'y'}, '_', true, false, 1},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithMouse("vga", c.Mouse);
    ShowMessage(PatchLine);
    for (size_t i = 0; i < c.Keys.size(); ++i) {
      if (c.Keys[i] == 0) {
        PushExtendedKey(c.Keys[++i]);
      } else {
        PushKey(c.Keys[i]);
      }
    }
    MouseHostMove(CellX(20), CellY(c.Row));
    MouseHostButtons(c.Buttons);
    WaitKey(0);
    MouseHostButtons(0);
    EXPECT_EQ(In.LastKey, c.Key);
    EXPECT_EQ(In.ExitRequest, c.Exit);
    EXPECT_EQ(In.DescendRequest, c.Descend);
    EXPECT_FALSE(In.EditorKeysLive);
    int left = 0;
    while (!KeyBufferEmpty()) {
      ReadKey();
      ++left;
    }
    EXPECT_EQ(left, c.KeysLeft);
    if (c.Mouse && c.Buttons == 1) {
      EXPECT_TRUE(In.ClickPending);
      EXPECT_EQ(In.ClickColumn, 20);
      EXPECT_EQ(In.ClickRow, c.Row);
    }
  }
}

TEST(Input, PromptWaitsForAnAllowedKey) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Keys;
    bool ClickYes;
    uint8_t Result;
    bool Beeped;
  };
  const std::string question = "INITIALIZE BANK ?  Y>es, N>o";
  const Case cases[] = {
      {"a typed y", {'y'}, false, 'Y', false},
      {"a key outside the set beeps and waits on", {'x', 'n'}, false, 'N', true},
      {"a click on Y>es", {}, true, 'Y', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithMouse("vga");
    for (uint8_t k : c.Keys) PushKey(k);
    if (c.ClickYes) {
      MouseHostMove(CellX(MarkerColumn(question, "Y>")), CellY(22));
      MouseHostButtons(1);
    }
    const uint32_t start = NowMs();
    EXPECT_EQ(Prompt({'Y', 'N'}, question), c.Result);
    MouseHostButtons(0);
    // A beep is two tones of 20 ms with 25 ms of silence after each (typed
    // answers take no time of their own).
    if (!c.ClickYes) {
      EXPECT_EQ(NowMs() - start >= 90, c.Beeped);
    }
    EXPECT_EQ(SpeakerFrequency(), 0);
  }
}

TEST(Input, MouseDetectionAndPointer) {
  struct Case {
    const char* Adapter;
    bool Installed;
    uint8_t BiosMode;   // the video-mode byte afterwards (0x55: left as it was)
  };
  for (const Case& c : {Case{"vga", true, 0x55}, Case{"herc", true, 6}, Case{"herc", false, 0x55}}) {
    SCOPED_TRACE(std::string(c.Adapter) + (c.Installed ? "" : " without a driver"));
    StartToolkit(c.Adapter);
    MouseSetInstalled(c.Installed);
    BiosVideoModeByte() = 0x55;
    DetectMouse();
    EXPECT_EQ(In.MousePresent, c.Installed);
    EXPECT_EQ(BiosVideoModeByte(), c.BiosMode);
    ResetMouse();
    ShowMouse();
    EXPECT_EQ(MousePointerVisible(), c.Installed);
    HideMouse();
    EXPECT_FALSE(MousePointerVisible());
    ShowMouse();
    EXPECT_EQ(MousePointerVisible(), c.Installed) << "one ShowMouse undoes one HideMouse";
  }
}

// The driver's press and release counters (functions 5 and 6): per button,
// since the last call for it, with the pointer's place at the last one; a
// reset clears them.
TEST(Input, MouseDriverCountsPressesAndReleases) {
  StartWithMouse("vga");
  auto call = [](uint16_t function, uint16_t button) {
    MouseRegisters r;
    r.AX = function;
    r.BX = button;
    MouseInterrupt(r);
    return r;
  };
  MouseHostMove(100, 50);
  MouseHostButtons(MouseLeft);
  MouseHostMove(120, 60);
  MouseHostButtons(0);
  MouseHostButtons(MouseLeft | MouseRight);
  struct Case {
    uint16_t Function, Button, AX, BX, CX, DX;
  };
  const Case cases[] = {
      {5, 0, 3, 2, 120, 60},   // two left presses, the last at (120, 60); both buttons down now
      {5, 0, 3, 0, 120, 60},   // read: cleared
      {6, 0, 3, 1, 120, 60},   // one left release
      {5, 1, 3, 1, 120, 60},   // one right press
      {6, 1, 3, 0, 0, 0},      // no right release yet
      {5, 2, 3, 0, 0, 0},      // the middle button: none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("function " + std::to_string(c.Function) + " button " + std::to_string(c.Button));
    const MouseRegisters r = call(c.Function, c.Button);
    EXPECT_EQ(r.AX, c.AX);
    EXPECT_EQ(r.BX, c.BX);
    EXPECT_EQ(r.CX, c.CX);
    EXPECT_EQ(r.DX, c.DX);
  }
  MouseHostButtons(0);
  ResetMouse();
  EXPECT_EQ(call(6, 1).BX, 0) << "a reset starts the counts again";
  EXPECT_EQ(call(7, 0).AX, 7) << "other functions answer nothing";
}

// A tap (pressed and let go before WaitKey polls) gives what a held press
// gives, once: the tap is taken by the wait that acted on it.
TEST(Input, WaitKeyTakesATapOnce) {
  struct Case {
    const char* Name;
    uint16_t Buttons;
    int Row;
    uint8_t Key;
    bool Exit, Descend;
  };
  const std::string question = "INITIALIZE BANK ?  Y>es, N>o";
  const Case cases[] = {
      {"left away from the message line", 1, 10, 0, false, false},
      {"left on Y>es", 1, 22, 'Y', false, false},
      {"right", 2, 10, ' ', false, true},
      {"both", 3, 10, '_', true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithMouse("vga");
    ShowMessage(question);
    MouseHostMove(c.Row == 22 ? CellX(MarkerColumn(question, "Y>")) : CellX(20), CellY(c.Row));
    MouseHostButtons(c.Buttons);
    MouseHostMove(CellX(70), CellY(2));   // the pointer moves on; the click stays where it was pressed
    MouseHostButtons(0);
    WaitKey(0);
    EXPECT_EQ(In.LastKey, c.Key);
    EXPECT_EQ(In.ExitRequest, c.Exit);
    EXPECT_EQ(In.DescendRequest, c.Descend);
    EXPECT_EQ(In.ClickRow, c.Buttons == 1 ? c.Row : In.ClickRow);
    PushKey('k');
    WaitKey(0);
    EXPECT_EQ(In.LastKey, 'K') << "the tap acted once: the next wait gets the key";
  }
}

// Moves the pointer while the program waits (each virtual millisecond is a poll point).
struct DragHookState {
  int16_t StepY = 0;      // pixels per millisecond
  bool Release = false;   // let go of the button instead
};
DragHookState DragHook;
void MovePointerDuringWait() {
  if (DragHook.Release)
    MouseHostButtons(0);
  else if (DragHook.StepY != 0)
    MouseHostMove(MousePointerX(), static_cast<int16_t>(MousePointerY() + DragHook.StepY));
}

// What the user does while a held-letter test waits: at the first poll point
// at or after each AtMs (program time from the press), the next action.
struct TimedAction {
  uint32_t AtMs;
  std::function<void()> Do;
};
struct TimedActionsState {
  uint32_t StartMs = 0;
  std::vector<TimedAction> Actions;
  size_t Next = 0;
};
TimedActionsState Timed;
void PlayTimedActions() {
  while (Timed.Next < Timed.Actions.size() && NowMs() - Timed.StartMs >= Timed.Actions[Timed.Next].AtMs)
    Timed.Actions[Timed.Next++].Do();
}

// A hot letter clicked acts in the same moment; held, it comes again about
// every 100 ms; a key, another button or the button's release ends the pause
// between two letters at once, and a new click after a release acts at once.
TEST(Input, AClickedHotLetterActsAtOnceAndAHeldOneRepeats) {
  struct Ending {
    uint32_t AtMs;   // from the press
    uint8_t Key;
  };
  struct Case {
    const char* Name;
    bool Tap;                          // pressed and let go before the first wait
    std::vector<TimedAction> During;   // from the press on
    std::vector<Ending> Waits;         // each WaitKey in turn
  };
  const auto press = [] { MouseHostButtons(MouseLeft); };
  const auto release = [] { MouseHostButtons(0); };
  const auto key = [](uint8_t k) { return [k] { PushKey(k); }; };
  const int column = MarkerColumn(PatchLine, "L>");
  const Case cases[] = {
      {"a click: the letter at once, then a key", false, {{5, release}, {40, key('q')}}, {{0, 'L'}, {40, 'Q'}}},
      {"held: about every 100 ms", false, {}, {{0, 'L'}, {100, 'L'}, {200, 'L'}}},
      {"let go at 30, pressed again at 45", false, {{30, release}, {45, press}}, {{0, 'L'}, {45, 'L'}, {145, 'L'}}},
      {"let go and pressed again between two polls", false, {{30, [] {
                                                               MouseHostButtons(0);
                                                               MouseHostButtons(MouseLeft);
                                                             }}},
       {{0, 'L'}, {30, 'L'}}},
      {"a key at 30, the letter keeps its pace", false, {{30, key('s')}}, {{0, 'L'}, {30, 'S'}, {100, 'L'}}},
      {"moved along the letter while held", false,
       {{20, [column] { MouseHostMove(static_cast<int16_t>(CellX(column) + 1), CellY(22)); }},
        {60, [column] { MouseHostMove(CellX(column), CellY(22)); }}},
       {{0, 'L'}, {100, 'L'}}},
      {"the right button joins at 30", false, {{30, [] { MouseHostButtons(MouseLeft | MouseRight); }}},
       {{0, 'L'}, {30, '_'}}},
      {"a tap, then a press at 20", true, {{20, press}}, {{0, 'L'}, {20, 'L'}}},
  };
  AddPollHook(PlayTimedActions);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithMouse("vga");
    ShowMessage(PatchLine);
    MouseHostMove(CellX(column), CellY(22));
    MouseHostButtons(MouseLeft);
    if (c.Tap) MouseHostButtons(0);
    Timed = TimedActionsState{NowMs(), c.During, 0};
    for (size_t i = 0; i < c.Waits.size(); ++i) {
      WaitKey(0);
      EXPECT_EQ(NowMs() - Timed.StartMs, c.Waits[i].AtMs) << "wait " << i;
      EXPECT_EQ(In.LastKey, c.Waits[i].Key) << "wait " << i;
    }
    Timed = TimedActionsState{};
    MouseHostButtons(0);
  }
  RemovePollHook(PlayTimedActions);
}

TEST(Input, DragMeasuresSeventyMillisecondsAndPutsThePointerBack) {
  struct Case {
    const char* Name;
    DragHookState Hook;
    int16_t DeltaMin, DeltaMax;   // 70 ms of movement (the wait's poll points, give or take one)
    bool PutBack;
  };
  const Case cases[] = {
      {"moved up the screen", {-1, false}, 70, 71, true},
      {"moved down", {2, false}, -142, -140, true},
      {"held still", {0, false}, 0, 0, true},
      {"button let go during the measurement", {0, true}, 0, 0, false},
  };
  AddPollHook(MovePointerDuringWait);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithMouse("vga");
    ShowMouse();
    In.MouseDrag = true;
    In.ClickX = 200;
    In.ClickY = 200;
    MouseHostMove(200, 200);
    MouseHostButtons(1);
    int16_t x = 0, y = 0;
    MouseTakeWarp(x, y);
    DragHook = c.Hook;
    PollMouse();
    DragHook = DragHookState{};
    EXPECT_GE(In.ValueDelta, c.DeltaMin);
    EXPECT_LE(In.ValueDelta, c.DeltaMax);
    EXPECT_EQ(MouseTakeWarp(x, y), c.PutBack);
    if (c.PutBack) {
      EXPECT_EQ(MousePointerY(), 200);
    }
    EXPECT_FALSE(MousePointerVisible()) << "the pointer stays hidden during a drag";
    EXPECT_FALSE(In.ClickPending) << "a drag is no click";
    MouseHostButtons(0);
    PollMouse();
    EXPECT_FALSE(In.MouseDrag) << "all buttons up ends the drag";
  }
  RemovePollHook(MovePointerDuringWait);
}

TEST(Input, BlinkingAndTheFieldCursor) {
  StartWithMouse("vga", false);
  DefineWindow(22, 10, 100, 12, 110);
  // The cursor turns over after 151 ms: a pass that must not rest counts
  // only the time that passed, a resting one waits for the turn.
  const uint32_t start = NowMs();
  BlinkTick(22, false);
  Delay(150);
  BlinkTick(22, false);
  EXPECT_EQ(Pixel(82, 105), 0) << "no change in 150 ms";
  Delay(1);
  BlinkTick(22, false);
  EXPECT_EQ(Pixel(82, 105), Scr.MaxColor) << "the 151st ms inverts";
  CursorOff(22);
  BlinkTick(22);
  EXPECT_EQ(Pixel(82, 105), Scr.MaxColor) << "a resting pass waits for the next turn";
  EXPECT_EQ(NowMs() - start, 302u);
  EXPECT_TRUE(In.CursorShown);
  CursorOff(22);
  EXPECT_EQ(Pixel(82, 105), 0);
  EXPECT_FALSE(In.CursorShown);
  CursorOff(22);
  EXPECT_EQ(Pixel(82, 105), 0) << "a cursor already off stays off";

  // WaitKey with a window blinks it, mouse or not.
  In.BlinkCount = 150;
  Delay(1);   // the millisecond the blink still needed passes before the wait
  PushKey('a');
  WaitKey(22);
  EXPECT_EQ(Pixel(82, 105), Scr.MaxColor);
  CursorOff(22);

  // Field cursor: columns column - 1 .. column + width - 1, rows from the cell height and the bar height.
  SetFieldCursor(10, 5, 3, 0);
  EXPECT_TRUE(SameRect(WindowEntry(21), 9, 43, 12, 49));
  EXPECT_EQ(Pixel(72, 43), Scr.MaxColor);
  EXPECT_EQ(Pixel(103, 49), Scr.MaxColor);
  EXPECT_EQ(Pixel(104, 49), 0);
  EXPECT_EQ(Pixel(72, 50), 0);
  SetFieldCursor(20, 6, 2, 1);
  EXPECT_EQ(Pixel(72, 43), 0) << "the old cursor is taken off";
  EXPECT_TRUE(SameRect(WindowEntry(21), 19, 58, 21, 64));
  EXPECT_EQ(Pixel(152, 58), Scr.MaxColor);
}

TEST(Input, ErrorBeepsShowsAndPauses) {
  StartWithMouse("vga");
  const uint32_t start = NowMs();
  ShowError("FILE DOES NOT EXIST !");
  const uint32_t spent = NowMs() - start;
  EXPECT_GE(spent, 2090u);
  EXPECT_LT(spent, 2200u);
  EXPECT_EQ(SpeakerFrequency(), 0);
  EXPECT_NE(TranscriptText().find("msg FILE DOES NOT EXIST !\n"), std::string::npos);
}

}  // namespace
