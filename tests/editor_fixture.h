// Shared by the editor tests: the headless machine started in this process
// with the fixed windows, every screen's saved image, the mouse and a
// scriptable port behind the MPU-401 (what reaches it is recorded), the
// vibraphone patch in the EditBuffer, and a player that feeds keys, mouse
// actions and MIDI input to a running level and checks the state between
// them.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "model/bank.h"
#include "gfx/input.h"
#include "editor/catalogue.h"
#include "graphs/editstate.h"
#include "editor/keys.h"
#include "editor/layout.h"
#include "editor/levels.h"
#include "editor/screens.h"
#include "gfx/errors.h"
#include "graphs/envelope.h"
#include "graphs/envstate.h"
#include "midi/syxfile.h"
#include "midi_fixture.h"
#include "harness/harness.h"
#include "platform/mouse.h"
#include "graphs_fixture.h"
#include "support.h"

// A message that reached the port, with the machine time it left.
struct SentMessage {
  std::string Hex;
  uint32_t AtMs = 0;
};

struct EditorRig {
  ScriptPort* Port = nullptr;
  std::vector<SentMessage> Sent;
};
inline EditorRig Rig;

// The patch the editor tests start from: the real vibraphone recording (the
// test is skipped when ../shared/data is absent) or the project's own patch.
enum class PatchSource { Recorded, Own };
inline PatchSource EditorPatchSource = PatchSource::Recorded;
inline std::string PatchSourceName(const ::testing::TestParamInfo<PatchSource>& info) {
  return info.param == PatchSource::Recorded ? "Recorded" : "Own";
}
inline void PrintTo(PatchSource source, std::ostream* out) {
  *out << (source == PatchSource::Recorded ? "Recorded" : "Own");
}

inline std::string EditorPatchFile() {
  return EditorPatchSource == PatchSource::Recorded ? SharedData("vibraphone-patch.syx")
                                                    : OwnData("own-patch.syx");
}

inline PatchData EditorPatch() {
  SyxImage image;
  std::string error;
  EXPECT_TRUE(ReadSyxFile(EditorPatchFile(), image, error)) << error;
  EXPECT_EQ(image.Patches.size(), 1u);
  return image.Patches.empty() ? PatchData{} : image.Patches[0];
}

// Starts everything as start-up and the librarian's edit would, on `adapter`,
// with the scriptable port behind the interface, or the simulated D-50 when
// `sim` is set (Rig.Sent then stays empty).
inline void StartEditor(const std::string& adapter = "vga", bool sim = false) {
  StartFreshMachine(adapter, sim ? "sim" : "none");
  ASSERT_TRUE(AllocateBanks());
  GraphicsStart();
  SetTextJustify(LeftText, BottomText);
  Err.ErrorsFatal = false;
  Err.ErrorPause = false;
  SetupGraphWindows();
  DetectMouse();
  ResetMouse();
  PreDrawScreens();

  Rig = EditorRig{};
  if (!sim) {
    auto port = std::make_unique<ScriptPort>();
    Rig.Port = port.get();
    Rig.Port->Answer = [](const Bytes& m) { Rig.Sent.push_back({Hex(m), NowMs()}); };
    SetMidiPort(std::move(port));
  }
  InstallAndStart();
  ASSERT_TRUE(Mpu.MpuPresent);
  Rig.Sent.clear();
  Lib.EditBuffer = EditorPatch();
  In.EditorKeysLive = true;   // as the librarian sets it when it opens the editor
}

inline void StopEditor() {
  ReleaseAllImages();
  MachineStop();
}

// Each editor test runs on both patches (INSTANTIATE_EDITOR_TESTS in its file).
struct EditorTest : ::testing::TestWithParam<PatchSource> {
  void SetUp() override {
    EditorPatchSource = GetParam();
    if (GetParam() == PatchSource::Recorded && !SharedDataPresent()) {
      SharedData("");   // reports the test skipped, naming the folder
      return;
    }
    StartEditor();
    Started = true;
  }
  void TearDown() override {
    if (Started) StopEditor();
  }
  bool Started = false;
};

// The same with the simulated D-50 behind the interface, its temporary area
// holding the patch as after the editor's fetch.
struct SimEditorTest : ::testing::TestWithParam<PatchSource> {
  void SetUp() override {
    EditorPatchSource = GetParam();
    if (GetParam() == PatchSource::Recorded && !SharedDataPresent()) {
      SharedData("");
      return;
    }
    StartEditor("vga", true);
    Sim.Temp = Lib.EditBuffer;   // as after the fetch
    Started = true;
  }
  void TearDown() override {
    if (Started) StopEditor();
  }
  bool Started = false;
};

// ---- Keys ----------------------------------------------------------------

// Key names as the harness scripts write them ("UP", "F9", "q", "SPACE"),
// separated by spaces.
inline std::vector<uint16_t> KeyList(const std::string& names) {
  std::vector<uint16_t> keys;
  std::istringstream in(names);
  std::string name;
  while (in >> name) {
    uint16_t key = 0;
    EXPECT_TRUE(ParseKeyName(name, key)) << name;
    keys.push_back(key);
  }
  return keys;
}

inline std::string Repeat(const std::string& name, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += name + " ";
  return s;
}

// ---- The player ----------------------------------------------------------

// One step of a run: its keys go in (as room in the key buffer allows) and
// Do runs; then, once the program has waited for input for a while (or
// AfterMs have passed since the step began, when AfterMs is set), Check runs
// and the next step begins.
struct Step {
  std::string Keys;
  std::function<void()> Do = nullptr;
  std::function<void()> Check = nullptr;
  uint32_t AfterMs = 0;
  std::function<void()> During = nullptr;   // at every poll point while the step plays
};

constexpr uint32_t SettledMs = 30;     // waiting for input this long: the keys have been acted on
constexpr uint32_t GiveUpMs = 2000;    // no step left, still running: push Esc

struct PlayerState {
  std::deque<Step> Steps;
  std::deque<uint16_t> Pending;
  bool Started = false;
  uint32_t StepStart = 0;
  int Escapes = 0;          // Esc pushed because the run did not end after its steps
};
inline PlayerState Player;

inline void PushOne(uint16_t key) {
  if (key & ExtendedKeyFlag)
    PushExtendedKey(static_cast<uint8_t>(key & 0xFF));
  else
    PushKey(static_cast<uint8_t>(key));
}

inline void PlayerHook() {
  while (!Player.Pending.empty() && KeyBufferRoom() >= 2) {
    PushOne(Player.Pending.front());
    Player.Pending.pop_front();
  }
  if (Player.Steps.empty()) {
    if (Player.Pending.empty() && ProgramIdleFor(GiveUpMs) && Player.Escapes < 6) {
      ++Player.Escapes;
      PushKey(KeyEsc);
    }
    return;
  }
  Step& step = Player.Steps.front();
  if (!Player.Started) {
    Player.Started = true;
    Player.StepStart = NowMs();
    for (uint16_t k : KeyList(step.Keys)) Player.Pending.push_back(k);
    if (step.Do) step.Do();
    NoteInputArrived();   // whatever the step brought in, the program has yet to see it
    return;
  }
  if (step.During) step.During();
  const bool done = step.AfterMs != 0 ? NowMs() - Player.StepStart >= step.AfterMs
                                      : Player.Pending.empty() && ProgramIdleFor(SettledMs);
  if (!done) return;
  if (step.Check) step.Check();
  Player.Steps.pop_front();
  Player.Started = false;
}

// Plays the steps against `level` (which runs until it returns) and checks
// that the run ended by its own keys.
inline void Play(const std::function<void()>& level, std::vector<Step> steps) {
  Player = PlayerState{};
  Player.Steps.assign(steps.begin(), steps.end());
  AddPollHook(PlayerHook);
  level();
  RemovePollHook(PlayerHook);
  // The step whose keys ended the run has nothing left to wait for.
  if (Player.Started && !Player.Steps.front().Check && Player.Pending.empty()) Player.Steps.pop_front();
  EXPECT_TRUE(Player.Steps.empty()) << Player.Steps.size() << " steps were not played";
  EXPECT_EQ(Player.Escapes, 0) << "the level did not end after its keys";
}

// Runs a level with keys only.
inline void PlayKeys(const std::function<void()>& level, const std::string& keys) {
  Play(level, {Step{keys, nullptr, nullptr}});
}

inline const std::function<void()> RunPatchLevel = [] { PatchLevel(); };
inline const std::function<void()> RunUpperTone = [] { ToneLevel(0); };
inline std::function<void()> RunPartial(int16_t p) {
  return [p] {
    Ed.CurrentTone = p / 2;
    PartialLevel(p);
  };
}

// ---- Probes --------------------------------------------------------------

inline std::vector<std::string> SentHex() {
  std::vector<std::string> out;
  for (const auto& m : Rig.Sent) out.push_back(m.Hex);
  return out;
}

inline std::string ParameterHex(uint16_t offset, uint8_t value) {
  return Hex(BuildParameter(0, offset, value));
}

// The grid column and text row of a level's field.
inline const FieldEntry& Field(EditLevel level, int16_t f) { return FieldOf(level, f); }

// Changed pixels inside a box between two screenshots.
inline int ChangedIn(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, const PixelBox& box) {
  const int width = FramebufferWidth();
  int n = 0;
  for (int y = box.Top; y <= box.Bottom; ++y)
    for (int x = box.Left; x <= box.Right; ++x)
      if (before[static_cast<size_t>(y * width + x)] != after[static_cast<size_t>(y * width + x)]) ++n;
  return n;
}

// The pixel box of grid columns c1..c2 and text rows r1..r2 (whole cells).
inline PixelBox CellBox(int c1, int r1, int c2, int r2) {
  return {c1 * 8, r1 * Scr.CellHeight, c2 * 8 + 7, (r2 + 1) * Scr.CellHeight - 1};
}

// A user moving the mouse upwards (pixels < 0: downwards) by one pixel every
// 10 ms of machine time, for a step's During.
inline std::function<void()> MoveMouse(int pixels) {
  return [pixels, last = uint32_t{0}]() mutable {
    const uint32_t now = NowMs();
    if (now == last) return;
    last = now;
    if (now % 10 == 0) MouseHostMove(MouseDriver.X, static_cast<int16_t>(MouseDriver.Y - (pixels > 0 ? 1 : -1)));
  };
}

// Pixel centre of the character cell (column, row).
inline int16_t CellX(int16_t column) { return static_cast<int16_t>(column * 8 + 4); }
inline int16_t CellY(int16_t row) { return static_cast<int16_t>(row * Scr.CellHeight + Scr.CellHeight / 2); }
