#include "editor/initbank.h"

#include <algorithm>
#include <array>
#include <string>

#include "editor/catalogue.h"

namespace {

// A synth partial: a saw wave at its own pitch, a slightly closed filter that
// its envelope opens a little, an organ-like amplitude envelope with a short
// release and a touch of velocity. Modulations are wired but at depth 0, so
// the patch is plain until the user turns something up.
constexpr std::array<uint8_t, ParameterBlockSize> InitPartialBlock{
    36,   // 0  pitch coarse: C4, the keyboard's own pitch
    50,   // 1  pitch fine: 0
    11,   // 2  pitch key follow: "  1 " (normal tracking)
    1,    // 3  LFO1 modulation: " + " (vibrato from the tone's LFO1 depths)
    1,    // 4  pitch envelope modulation: " + "
    2,    // 5  bender: "Nom" (normal)
    1,    // 6  waveform: SAW
    0,    // 7  PCM wave (unused by a synth partial)
    0,    // 8  pulse width: 0
    7,    // 9  pulse width velocity: 0
    0,    // 10 pulse width LFO: " +1"
    0,    // 11 pulse width LFO depth: 0
    7,    // 12 pulse width after-touch: 0
    80,   // 13 TVF cutoff frequency
    0,    // 14 TVF resonance
    7,    // 15 TVF key follow: " 1/2"
    64,   // 16 TVF bias point: " A1>" (no effect at bias level 0)
    7,    // 17 TVF bias level: 0
    20,   // 18 TVF envelope depth
    0,    // 19 TVF velocity range
    0,    // 20 TVF depth key follow
    0,    // 21 TVF time key follow
    5,    // 22 TVF envelope time 1
    30,   // 23 time 2
    40,   // 24 time 3
    50,   // 25 time 4
    30,   // 26 time 5 (release)
    100,  // 27 level 1
    70,   // 28 level 2
    60,   // 29 level 3
    50,   // 30 sustain level
    0,    // 31 end level: 0
    0,    // 32 TVF LFO: " +1"
    0,    // 33 TVF LFO depth: 0
    7,    // 34 TVF after-touch: 0
    100,  // 35 TVA level
    60,   // 36 TVA velocity range: +10
    64,   // 37 TVA bias point: " A1>" (no effect at bias level 0)
    12,   // 38 TVA bias level: 0
    1,    // 39 TVA envelope time 1 (attack)
    30,   // 40 time 2
    30,   // 41 time 3
    40,   // 42 time 4
    35,   // 43 time 5 (release)
    100,  // 44 level 1
    95,   // 45 level 2
    90,   // 46 level 3
    85,   // 47 sustain level
    0,    // 48 end level: 0 (the note dies away after release)
    0,    // 49 TVA velocity follow of time 1
    0,    // 50 TVA time key follow
    0,    // 51 TVA LFO: " +1"
    0,    // 52 TVA LFO depth: 0
    7,    // 53 TVA after-touch: 0
    // 54..63 are not shown by the editor: 0
};

// A tone of structure 1 (two synth partials mixed), both partials sounding,
// pitch envelope flat, gentle vibrato on the modulation lever, flat EQ and a
// mild chorus.
constexpr std::array<uint8_t, ParameterBlockSize> InitCommonBlock{
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 0..9 the tone name, set below
    0,    // 10 structure: 1
    0,    // 11 pitch envelope velocity
    0,    // 12 pitch envelope time key follow
    10,   // 13 pitch envelope time 1
    10,   // 14 time 2
    10,   // 15 time 3
    10,   // 16 time 4
    50,   // 17 level 0: 0
    50,   // 18 level 1: 0
    50,   // 19 level 2: 0
    50,   // 20 sustain level: 0
    50,   // 21 end level: 0
    0,    // 22 LFO1 to pitch: initial depth
    10,   // 23 LFO1 to pitch: lever depth (gentle vibrato)
    0,    // 24 LFO1 to pitch: after-touch depth
    0,    // 25 LFO1 wave: TRI
    40,   // 26 LFO1 rate
    0,    // 27 LFO1 delay
    0,    // 28 LFO1 sync: OFF
    0,    // 29 LFO2 wave: TRI
    40,   // 30 LFO2 rate
    0,    // 31 LFO2 delay
    0,    // 32 LFO2 sync: OFF
    0,    // 33 LFO3 wave: TRI
    40,   // 34 LFO3 rate
    0,    // 35 LFO3 delay
    0,    // 36 LFO3 sync: OFF
    4,    // 37 EQ low frequency: 125 Hz
    12,   // 38 EQ low gain: 0
    12,   // 39 EQ high frequency: 2.0 kHz
    3,    // 40 EQ Q: 1.0
    12,   // 41 EQ high gain: 0
    0,    // 42 chorus type: 0
    30,   // 43 chorus rate
    20,   // 44 chorus depth
    30,   // 45 chorus balance (mostly direct sound)
    3,    // 46 partial mutes: both partials on
    50,   // 47 partial balance: even
    // 48..63 are not shown by the editor: 0
};

// Whole key mode (the upper tone alone), no transposition, standard bender,
// output mode 1, the first reverb type at a mild balance.
constexpr std::array<uint8_t, ParameterBlockSize> InitPatchBlock{
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 0..17 the patch name, set below
    0,    // 18 key mode: WHOLE
    24,   // 19 split point: C4
    2,    // 20 portamento mode: 2 (both tones)
    2,    // 21 hold mode: 2 (both tones)
    24,   // 22 upper key shift: 0
    24,   // 23 lower key shift: 0
    50,   // 24 upper fine tune: 0
    50,   // 25 lower fine tune: 0
    2,    // 26 bender range: 2 semitones
    12,   // 27 after-touch bend: 12, the middle of its range (no bend)
    0,    // 28 portamento time: 0
    0,    // 29 output mode: 1
    0,    // 30 reverb type: 1
    20,   // 31 reverb balance: mild
    80,   // 32 total level
    50,   // 33 tone balance: even
    0,    // 34 chase mode
    100,  // 35 chase level
    50,   // 36 chase time
    0,    // 37 MIDI transmit channel: BASIC
    0,    // 38 separate receive channel: OFF
    // 39..63 are not shown by the editor: 0
};

// Writes `text` as D-50 character codes, padded with spaces to `length`.
void PutName(PatchData& patch, int offset, int length, const std::string& text) {
  for (int i = 0; i < length; ++i) {
    patch[offset + i] = i < static_cast<int>(text.size()) ? NameCodeOf(text[i]) : 0;
  }
}

}  // namespace

PatchData MakeInitPatch(int number) {
  PatchData patch{};
  auto put = [&](int offset, const std::array<uint8_t, ParameterBlockSize>& block) {
    std::copy(block.begin(), block.end(), patch.begin() + offset);
  };
  put(UpperPartial1, InitPartialBlock);
  put(UpperPartial2, InitPartialBlock);
  put(UpperCommon, InitCommonBlock);
  put(LowerPartial1, InitPartialBlock);
  put(LowerPartial2, InitPartialBlock);
  put(LowerCommon, InitCommonBlock);
  put(PatchBlock, InitPatchBlock);
  // The second partial of each tone plays a square wave, so that the two
  // partials can be told apart when one of them is muted.
  patch[UpperPartial2 + 6] = 0;
  patch[LowerPartial2 + 6] = 0;
  PutName(patch, UpperCommon, ToneNameLength, "Init Upper");
  PutName(patch, LowerCommon, ToneNameLength, "Init Lower");
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits = "0" + digits;
  PutName(patch, PatchNameOffset, PatchNameLength, "Init Patch " + digits);
  return patch;
}

void MakeInitBank(Bank& bank) {
  for (int p = 1; p <= PatchesPerBank; ++p) {
    PatchData patch = MakeInitPatch(p);
    std::copy(patch.begin(), patch.end(), bank.begin() + PatchOffset(p));
  }
  // The reverb area holds the D-50's own reverb-type data, whose layout the
  // editor never interprets. Zeros are a valid 7-bit value throughout and make
  // the area plain and recognisable; the librarian carries it unchanged.
  std::fill(bank.begin() + ReverbAreaOffset, bank.end(), 0);
}
