// Shared by the librarian's in-process tests: the machine started headless
// with graphics, the fixed windows and both banks, in demonstration mode
// (nothing goes out), in a fresh current directory; keys, beeps and the
// message line as the tests see them.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bankfiles.h"
#include "app/recovery.h"
#include "editor/layout.h"
#include "gfx/input.h"
#include "graphs/editstate.h"
#include "midi/mpu.h"
#include "midi/notes.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "harness/harness.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "platform/transcript.h"
#include "tests/support.h"
#include "tests/toolkit_fixture.h"

// Tones of the speaker since the library started (a beep is two).
struct ToneCountState {
  int Tones = 0;
  bool On = false;
};
inline ToneCountState ToneCount;
inline void CountTones() {
  const bool on = SpeakerFrequency() != 0;
  if (on && !ToneCount.On) ++ToneCount.Tones;
  ToneCount.On = on;
}
inline int Beeps() { return ToneCount.Tones / 2; }

// Key names as the tests write them: one character each, or an extended key.
constexpr uint16_t Ext = 0x100;
constexpr uint16_t KeyUp = Ext | ScanUp, KeyIns = Ext | ScanIns, KeyDown = Ext | ScanDown;
inline void Keys(std::initializer_list<uint16_t> keys) {
  for (uint16_t k : keys) {
    if (k & Ext)
      PushExtendedKey(static_cast<uint8_t>(k & 0xFF));
    else
      PushKey(static_cast<uint8_t>(k));
  }
}
// Keys handed over one at a time, each once the program has waited for input
// a moment with an empty buffer, as a user types: nothing is typed ahead.
struct KeyFeedState {
  std::vector<uint16_t> Queue;
  size_t Next = 0;
};
inline KeyFeedState KeyFeed;
inline void FeedNextKey() {
  if (KeyFeed.Next >= KeyFeed.Queue.size() || !ProgramIdleFor(20)) return;
  const uint16_t k = KeyFeed.Queue[KeyFeed.Next++];
  if (k & Ext)
    PushExtendedKey(static_cast<uint8_t>(k & 0xFF));
  else
    PushKey(static_cast<uint8_t>(k));
}
inline void FeedKeys(const std::vector<uint16_t>& keys) {
  KeyFeed = KeyFeedState{keys, 0};
  AddPollHook(FeedNextKey);
}
inline bool AllKeysFed() { return KeyFeed.Next == KeyFeed.Queue.size() && KeyBufferEmpty(); }

inline void Type(const std::string& text) {
  for (char c : text) PushKey(static_cast<uint8_t>(c));
}

// Starts a fresh library in a new empty current directory; answers that directory.
inline std::string StartLibrary(const std::string& adapter = "vga") {
  ReleaseBanks();
  StartToolkit(adapter);
  Lib = LibraryState{};
  Disk = DiskState{};
  Notes = NotesState{};
  Recovery = RecoveryState{};
  FileFaults = FileFaultState{};
  Ed = EditorState{};
  Mpu = MpuState{};
  Mpu.MpuPresent = false;   // demonstration mode: the tests here send nothing
  TextConsole.EchoToStdout = false;
  SetupGraphWindows();
  EXPECT_TRUE(AllocateBanks());
  ClearKeyBuffer();
  ToneCount = ToneCountState{};
  KeyFeed = KeyFeedState{};
  AddPollHook(CountTones);
  const std::string dir = MakeTempDir();
  EXPECT_EQ(chdir(dir.c_str()), 0);
  return dir;
}

// The texts of one kind of transcript line ("msg": the message line) in a
// transcript, and in this run's since the start.
inline std::vector<std::string> TextsOf(const std::string& all, const std::string& kind) {
  std::vector<std::string> texts;
  const std::string marker = " " + kind;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(at, end - at);
    const size_t space = line.find(' ');
    if (space != std::string::npos && line.compare(space, marker.size(), marker) == 0) {
      const size_t text = space + marker.size();
      texts.push_back(text < line.size() ? line.substr(text + 1) : "");
    }
    at = end + 1;
  }
  return texts;
}
inline std::vector<std::string> TranscriptTexts(const std::string& kind) { return TextsOf(TranscriptText(), kind); }
inline std::vector<std::string> Messages() { return TranscriptTexts("msg"); }
// Whether `texts` stand among `shown` in this order (others may come between).
inline ::testing::AssertionResult InOrder(const std::vector<std::string>& shown,
                                          const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const auto& text : texts) {
    while (at < shown.size() && shown[at] != text) ++at;
    if (at == shown.size()) return ::testing::AssertionFailure() << "missing or out of order: " << text;
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// A harness script: past the title screen's two pages and the set-up screen
// to the library screen waiting for a command, then the steps, each key,
// text or click followed by an idle so that the program takes it before the next.
inline std::string LibraryScript(const std::vector<std::string>& steps) {
  std::string s = "idle\nkey SPACE\nidle\nkey SPACE\nwait 8000\nidle\n";
  for (const auto& step : steps) {
    s += step + "\n";
    if (step.rfind("key ", 0) == 0 || step.rfind("type ", 0) == 0 || step.rfind("click ", 0) == 0 ||
        step.rfind("tap ", 0) == 0)
      s += "idle\n";
  }
  return s;
}

// A headless run of the whole program in its own directory, read back
// through its transcript and the files it left.
struct Flow {
  std::string Dir;
  HarnessRun Run;
  std::vector<std::string> Of(const std::string& kind) const { return TextsOf(Run.Transcript, kind); }
  bool Has(const std::string& kind, const std::string& text) const {
    const auto all = Of(kind);
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  std::string File(const std::string& name) const { return ReadFile(Dir + "/" + name); }
  // The messages in this order, among others.
  ::testing::AssertionResult ShowsInOrder(const std::vector<std::string>& texts) const {
    return InOrder(Of("msg"), texts);
  }
  // The MIDI messages sent whose hex starts with `prefix` ("C0" program changes).
  std::vector<std::string> Sent(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& m : Of("out"))
      if (m.rfind(prefix, 0) == 0) out.push_back(m);
    return out;
  }
};
inline bool Shown(const std::string& text) {
  for (const auto& m : Messages())
    if (m == text) return true;
  return false;
}

// A bank image whose bytes differ from place to place (seed chooses the pattern).
inline Bank PatternBank(uint8_t seed) {
  Bank b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 7 + seed + i / 448) & 0x7F);
  return b;
}
inline std::string BankBytes(const Bank& b) { return std::string(b.begin(), b.end()); }
// Byte images compared without printing them: the first difference is named.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  auto r = ::testing::AssertionFailure();
  r << actual.size() << " bytes where " << expected.size() << " were expected";
  if (at < actual.size() && at < expected.size())
    r << "; first difference at byte " << at << " (patch " << at / PatchSize + 1 << " byte " << at % PatchSize
      << "): " << int(static_cast<uint8_t>(actual[at])) << " instead of " << int(static_cast<uint8_t>(expected[at]));
  return r;
}
inline std::string Listing(const std::string& dir) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names += e.path().filename().string() + " ";
  return names;
}
