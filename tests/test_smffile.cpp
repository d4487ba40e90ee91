// Standard MIDI Files: the D-50 system exclusive of type 0 and 1 files read
// through the .syx reader, packets joined, other makers left out, and every
// kind of damage refused with its fault kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/smffile.h"
#include "midi/syxfile.h"
#include "platform/host/wholefile.h"
#include "support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Fixture(const FixtureSet& set, const std::string& name) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(ReadWholeFile(set.Path(name), bytes, error)) << error;
  return bytes;
}

// A MIDI file by hand: the header, then track chunks of the given bodies.
Bytes Smf(int format, const std::vector<Bytes>& tracks) {
  Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format), 0,
            static_cast<uint8_t>(tracks.size()), 0, 96};
  for (const Bytes& t : tracks) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    out.insert(out.end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

class SmfFile : public ::testing::TestWithParam<FixtureSet> {
 protected:
  void SetUp() override { SkipWithout(Set); }
  const FixtureSet& Set = GetParam();
};

}  // namespace

// The same dump as .syx and inside MIDI files of both types, whole or in
// packets, reads to the same image.
TEST_P(SmfFile, TypesZeroAndOneReadAsTheSyx) {
  for (const std::string& file : {Set.Bank, Set.Patches}) {
    const Bytes syx = Fixture(Set, file);
    SyxImage expected;
    std::string error;
    ASSERT_TRUE(ReadSyx(syx, expected, error)) << error;
    for (int format : {0, 1}) {
      for (size_t packet : {size_t{0}, size_t{100}, size_t{7}}) {
        SCOPED_TRACE(file + " type " + std::to_string(format) + " packet " + std::to_string(packet));
        Bytes mid;
        BuildSmf(syx, format, packet, mid);
        ASSERT_TRUE(LooksLikeSmf(mid));
        SyxImage image;
        SmfSysex info;
        ASSERT_TRUE(ReadSmf(mid, image, info, error)) << error;
        EXPECT_EQ(info.Format, format);
        EXPECT_EQ(info.Tracks, format == 0 ? 1 : 2);
        EXPECT_EQ(image.HasBank, expected.HasBank);
        EXPECT_EQ(image.BankBytes, expected.BankBytes);
        EXPECT_TRUE(image.BankData == expected.BankData);
        EXPECT_EQ(image.Patches, expected.Patches);
        EXPECT_EQ(image.Messages, expected.Messages);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, SmfFile, ::testing::ValuesIn(FixtureSets()), FixtureSetName);

// Type 1 tracks play together: messages in time order across tracks; other
// makers' system exclusive and channel messages (in running status) between
// them are passed over.
TEST(Smf, TracksMergeByTimeAndOtherDataIsLeftOut) {
  Bytes patch;
  std::string error;
  PatchData p{};
  for (int i = 0; i < PatchSize; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 100);
  ASSERT_TRUE(WriteSyxPatch(p, 0, patch, error)) << error;
  // Seven messages: the first four in track 2 at ticks 0..3, the last three
  // in track 1 at ticks 4..6, with a GM reset and notes between.
  std::vector<Bytes> messages;
  for (size_t at = 0; at < patch.size(); ++at) {
    if (patch[at] == 0xF0) messages.emplace_back();
    messages.back().push_back(patch[at]);
  }
  ASSERT_EQ(messages.size(), 7u);
  auto event = [](Bytes& t, uint8_t delta, const Bytes& m) {
    t.push_back(delta);
    t.push_back(0xF0);
    t.push_back(static_cast<uint8_t>(m.size() - 1));
    t.insert(t.end(), m.begin() + 1, m.end());
  };
  Bytes one{0x00, 0x90, 60, 100, 0x00, 62, 100};   // note on, then one in running status
  Bytes two;
  for (int i = 0; i < 4; ++i) event(two, i == 0 ? 0 : 1, messages[static_cast<size_t>(i)]);
  event(one, 4, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});   // GM System On: not the D-50's
  for (int i = 4; i < 7; ++i) event(one, 1, messages[static_cast<size_t>(i)]);
  one.insert(one.end(), {0x00, 0xFF, 0x2F, 0x00});
  two.insert(two.end(), {0x00, 0xFF, 0x2F, 0x00});
  SyxImage image;
  SmfSysex info;
  ASSERT_TRUE(ReadSmf(Smf(1, {one, two}), image, info, error)) << error;
  EXPECT_EQ(info.Messages, 7);
  EXPECT_EQ(info.OtherMessages, 1);
  ASSERT_EQ(image.Patches.size(), 1u);
  EXPECT_EQ(image.Patches[0], p);
}

TEST(Smf, DamagedFilesAreRefusedWithTheirKind) {
  const Bytes dt1{0xF0, 0x41, 0x00, 0x14, 0x12, 0x00, 0x00, 0x00, 0x01, 0x7F, 0xF7};
  const Bytes badSum{0xF0, 0x41, 0x00, 0x14, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0xF7};
  auto sysexTrack = [](const Bytes& m) {
    Bytes t{0x00, 0xF0, static_cast<uint8_t>(m.size() - 1)};
    t.insert(t.end(), m.begin() + 1, m.end());
    return t;
  };
  Bytes whole = Smf(0, {sysexTrack(dt1)});
  Bytes cutChunk(whole.begin(), whole.end() - 3);
  Bytes type2 = Smf(2, {sysexTrack(dt1)});
  Bytes noTracks = Smf(0, {});
  Bytes noD50 = Smf(0, {sysexTrack({0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7})});
  Bytes noStatus = Smf(0, {{0x00, 0x3C, 0x40}});
  Bytes pending = Smf(0, {{0x00, 0xF0, 0x03, 0x41, 0x00, 0x14}});
  Bytes longEvent = Smf(0, {{0x00, 0xF0, 0x7F, 0x41}});
  Bytes badStatus = Smf(0, {{0x00, 0xF4}});
  Bytes longNumber = Smf(0, {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}});
  Bytes shortHeader{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0};
  struct Case {
    const char* What;
    Bytes File;
    SyxFault Fault;
  } cases[] = {
      {"chunk cut off", cutChunk, SyxFault::CutOff},
      {"header cut off", shortHeader, SyxFault::CutOff},
      {"type 2", type2, SyxFault::BadMessage},
      {"no tracks", noTracks, SyxFault::NoData},
      {"no D-50 system exclusive", noD50, SyxFault::NoData},
      {"data byte without status", noStatus, SyxFault::BadMessage},
      {"system exclusive without F7", pending, SyxFault::CutOff},
      {"event longer than its track", longEvent, SyxFault::CutOff},
      {"status F4", badStatus, SyxFault::BadMessage},
      {"time of five bytes", longNumber, SyxFault::CutOff},
      {"D-50 message with a bad checksum", Smf(0, {sysexTrack(badSum)}), SyxFault::BadChecksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    SyxImage image;
    SmfSysex info;
    std::string error;
    EXPECT_FALSE(ReadSmf(c.File, image, info, error));
    EXPECT_EQ(image.Fault, c.Fault) << error;
    EXPECT_FALSE(error.empty());
  }
  SyxImage image;
  SmfSysex info;
  std::string error;
  EXPECT_TRUE(ReadSmf(whole, image, info, error)) << error;
}
