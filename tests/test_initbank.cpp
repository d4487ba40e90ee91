// The shipped INITBANK.D50: its size and bytes, every field inside its range,
// readable names, patches that sound, and the file in step with mkinitbank.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "editor/catalogue.h"
#include "editor/initbank.h"
#include "model/bank.h"
#include "tests/support.h"

namespace {

std::string ShippedBank() { return ReadFile(SourcePath("INITBANK.D50")); }

uint8_t ByteAt(const std::string& bank, int patch, int offset) {
  return static_cast<uint8_t>(bank[PatchOffset(patch) + offset]);
}

std::string Generated() {
  auto bank = std::make_unique<Bank>();
  MakeInitBank(*bank);
  return std::string(reinterpret_cast<const char*>(bank->data()), bank->size());
}

}  // namespace

TEST(InitBank, SizeAndSevenBitBytes) {
  std::string bank = ShippedBank();
  ASSERT_EQ(bank.size(), static_cast<size_t>(BankSize));
  for (size_t i = 0; i < bank.size(); ++i) {
    ASSERT_LE(static_cast<uint8_t>(bank[i]), 127) << "byte " << i;
  }
}

TEST(InitBank, MatchesItsGenerator) {
  std::string bank = ShippedBank();
  std::string fresh = Generated();
  ASSERT_EQ(bank.size(), fresh.size());
  EXPECT_TRUE(bank == fresh) << "INITBANK.D50 is out of step with mkinitbank: run mkinitbank in the "
                                "repository root";
}

// The program itself writes the same bytes.
TEST(InitBank, ProgramRegeneratesTheFile) {
  std::filesystem::path program = std::filesystem::path(D50EDIT_BIN).parent_path() / "mkinitbank";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "mkinitbank is not built: " << program;
  std::string dir = MakeTempDir();
  std::string out = dir + "/INITBANK.D50";
  std::string command = "'" + program.string() + "' '" + out + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(ReadFile(out) == ShippedBank());
  EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
}

// Every field of every level of every patch lies inside its range.
TEST(InitBank, FieldsWithinRanges) {
  std::string bank = ShippedBank();
  ASSERT_EQ(bank.size(), static_cast<size_t>(BankSize));
  struct Level {
    EditLevel Id;
    std::vector<int16_t> Bases;
  };
  const Level levels[] = {
      {EditLevel::Patch, {PatchBlock}},
      {EditLevel::Tone, {UpperCommon, LowerCommon}},
      {EditLevel::Partial, {UpperPartial1, UpperPartial2, LowerPartial1, LowerPartial2}},
  };
  for (int p = 1; p <= PatchesPerBank; ++p) {
    for (const Level& level : levels) {
      std::span<const FieldEntry> fields = FieldPositions(level.Id);
      for (int16_t base : level.Bases) {
        for (size_t i = 0; i < fields.size(); ++i) {
          const FieldEntry& f = fields[i];
          uint8_t v = ByteAt(bank, p, FieldByteOffset(f, base));
          uint8_t max = f.Rule == DisplayRule::Mute ? 3 : RangeMaximum(f.Code);
          EXPECT_LE(v, max) << "patch " << p << " base " << base << " field " << i;
        }
      }
    }
  }
}

TEST(InitBank, ReadableNames) {
  std::string bank = ShippedBank();
  ASSERT_EQ(bank.size(), static_cast<size_t>(BankSize));
  for (int p = 1; p <= PatchesPerBank; ++p) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(bank.data() + PatchOffset(p));
    std::string number = (p < 10 ? "0" : "") + std::to_string(p);
    EXPECT_EQ(NameText(bytes + PatchNameOffset, PatchNameLength), "Init Patch " + number + "     ");
    EXPECT_EQ(NameText(bytes + UpperCommon, ToneNameLength), "Init Upper");
    EXPECT_EQ(NameText(bytes + LowerCommon, ToneNameLength), "Init Lower");
  }
}

// Each patch plays: whole key mode, structure 1 in both tones, both partials
// of each tone switched on, audible partial levels with envelopes that rise,
// and no transposition.
TEST(InitBank, PatchesSound) {
  std::string bank = ShippedBank();
  ASSERT_EQ(bank.size(), static_cast<size_t>(BankSize));
  for (int p = 1; p <= PatchesPerBank; ++p) {
    SCOPED_TRACE("patch " + std::to_string(p));
    EXPECT_EQ(ByteAt(bank, p, PatchBlock + 18), 0);    // WHOLE
    EXPECT_EQ(ByteAt(bank, p, PatchBlock + 22), 24);   // upper key shift 0
    EXPECT_GE(ByteAt(bank, p, PatchBlock + 32), 50);   // total level
    for (int common : {UpperCommon, LowerCommon}) {
      EXPECT_EQ(ByteAt(bank, p, common + 10), 0);      // structure 1
      EXPECT_EQ(ByteAt(bank, p, common + PartialMuteOffset), 3);
    }
    for (int partial : {UpperPartial1, UpperPartial2, LowerPartial1, LowerPartial2}) {
      EXPECT_GE(ByteAt(bank, p, partial + 35), 50);    // TVA level
      EXPECT_GT(ByteAt(bank, p, partial + 44), 0);     // TVA envelope level 1
      EXPECT_GT(ByteAt(bank, p, partial + 47), 0);     // TVA sustain level
      EXPECT_GT(ByteAt(bank, p, partial + 13), 0);     // TVF cutoff
    }
  }
}
