// D-50 message framing, the MIDI stream splitter and the .syx reader/writer,
// checked against hand-computed messages and the real recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "midi/d50sysex.h"
#include "midi/syxfile.h"
#include "platform/wholefile.h"
#include "support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns text such as "F0 41 00" into bytes, two hex digits at a time. Spaces between pairs are
// optional, but each byte needs both of its digits; text that is not hex makes std::stoi throw and
// fails the test.
Bytes FromHex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && text[i] == ' ') ++i;
    // Trailing spaces can bring i to the end inside the loop; without this break std::stoi would
    // get an empty string and throw.
    if (i >= text.size()) break;
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// A failed read is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The caller then carries on with whatever was read, so the first failure reported is the
// one to look at.
Bytes ReadBytes(const std::string& path) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(ReadWholeFile(path, bytes, error)) << error;
  return bytes;
}

// The tests of the files run on the real recordings and on the own fixtures.
class SyxFile : public ::testing::TestWithParam<FixtureSet> {
 protected:
  void SetUp() override { SkipWithout(Set); }
  Bytes Fixture(const std::string& file) { return ReadBytes(Set.Path(file)); }
  // Bound while the fixture object is constructed, which is before SetUp runs, so the skip check
  // there can already use it.
  const FixtureSet& Set = GetParam();
};

// Start offsets of the messages of a .syx image.
std::vector<size_t> MessageStarts(const Bytes& file) {
  // Looking for the start byte alone is enough in a well-formed file: the data bytes of a message
  // stay below 80, so F0 cannot turn up inside one.
  std::vector<size_t> starts;
  for (size_t i = 0; i < file.size(); ++i)
    if (file[i] == SysexStart) starts.push_back(i);
  return starts;
}

}  // namespace

// Compares each builder with a message worked out by hand. For parameter 320 = 5 the address is 2
// * 128 + 64, sent as 00 02 40. Address and data add up to 2 + 64 + 5 = 71, and the checksum
// brings that to a multiple of 128: 128 - 71 = 57, which is 39 hex. In the DAT row the sum is 384,
// already a multiple of 128, so the checksum is 00 and not 80.
TEST(Sysex, BuildersGiveTheWireBytes) {
  const Bytes patch224(224, 0);
  struct Case {
    const char* What;
    Bytes Built;
    const char* Expected;
  } cases[] = {
      {"parameter 320 = 5", BuildParameter(0, 320, 5), "F0 41 00 14 12 00 02 40 05 39 F7"},
      {"parameter 0 = 0 has checksum 0", BuildParameter(0, 0, 0), "F0 41 00 14 12 00 00 00 00 00 F7"},
      {"parameter 447 = 127", BuildParameter(0, 447, 127), "F0 41 00 14 12 00 03 3F 7F 3F F7"},
      {"parameter on unit 15", BuildParameter(15, 320, 5), "F0 41 0F 14 12 00 02 40 05 39 F7"},
      {"request first half", BuildRq1(0, 0, 224), "F0 41 00 14 11 00 00 00 00 01 60 1F F7"},
      {"request second half", BuildRq1(0, 224, 224), "F0 41 00 14 11 00 01 60 00 01 60 3E F7"},
      {"ACK unit 3", BuildAck(3), "F0 41 03 14 43 F7"},
      {"EOD unit 3", BuildEod(3), "F0 41 03 14 45 F7"},
      {"RJC unit 3", BuildRjc(3), "F0 41 03 14 4F F7"},
      {"WSD as the D-50 sends it", BuildWsd(0), "F0 41 00 14 40 02 00 00 02 0F 00 6D F7"},
      {"RQD as the D-50 sends it", BuildRqd(0), "F0 41 00 14 41 02 00 00 02 0F 00 6D F7"},
      {"WSD, short form", BuildShortWsd(0), "F0 41 00 14 40 F7"},
      {"RQD, short form", BuildShortRqd(0), "F0 41 00 14 41 F7"},
      {"ERR", BuildErr(0), "F0 41 00 14 4E F7"},
      {"DT1 one byte at 02-00-00", BuildDt1(0, BulkDumpAddress, Bytes{0x10}), "F0 41 00 14 12 02 00 00 10 6E F7"},
      {"DAT across 03-00-00",
       BuildDat(1, BulkDumpAddress + 16383, Bytes{0x7F, 0x01}), "F0 41 01 14 42 02 7F 7F 7F 01 00 F7"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexBytes(c.Built), c.Expected) << c.What;

  // Channel messages: channel 16 is unit 15.
  EXPECT_EQ(HexBytes(BuildProgramChange(15, 63)), "CF 3F");
  EXPECT_EQ(HexBytes(BuildProgramChange(0, 0)), "C0 00");
  EXPECT_EQ(HexBytes(BuildNoteOn(0, 69, 60)), "90 45 3C");
  EXPECT_EQ(HexBytes(BuildNoteOff(0, 69, 64)), "80 45 40");

  // A 224-byte block: 234 bytes, checksum over address and data.
  const Bytes block = BuildDt1(0, TempAreaAddress + 224, patch224);
  // Five bytes up to the command, three of address, 224 of data, the checksum and F7 make 234,
  // which puts the checksum at index 232.
  ASSERT_EQ(block.size(), 234u);
  // The data are all zero, so the three address bytes alone decide the checksum.
  EXPECT_EQ(block[232], RolandChecksum({0x00, 0x01, 0x60}));
}

// Each address byte carries seven bits, so a linear address splits into base-128 digits. Bank byte
// 34272 lies 1504 past 03-00-00 less one step of 16384, or 2 * 16384 + 11 * 128 + 96 from the
// start of the area, which gives 04-0B-60. The row pair 16352 and 16384 covers the carry into the
// top byte, and 34687 is the last byte of the bulk-dump area.
TEST(Sysex, SevenBitAddressesOfTheBulkDumpPackets) {
  struct Case {
    uint32_t BankByte;
    const char* Address;
  } cases[] = {
      {0, "02-00-00"},      {224, "02-01-60"},     {16352, "02-7F-60"},
      {16384, "03-00-00"},  {34272, "04-0B-60"},   {34496, "04-0D-40"},
      {34687, "04-0E-7F"},
  };
  for (const auto& c : cases) {
    const uint32_t linear = BulkDumpAddress + c.BankByte;
    EXPECT_EQ(AddressText(linear), c.Address) << c.BankByte;
    // Splitting and joining must be inverse to each other, so the three bytes are put together
    // again and compared with the start value.
    const auto a = AddressOf(linear);
    EXPECT_EQ(LinearOf(a[0], a[1], a[2]), linear);
  }
  // The low part is handed over as 224, which is more than seven bits hold, and still has to count
  // in full.
  EXPECT_EQ(LinearOfHighLow(0, 224), 224u);
  // With nothing to add the sum is 0, and the result has to be 0 rather than 128, which would not
  // be a legal data byte.
  EXPECT_EQ(RolandChecksum(std::span<const uint8_t>()), 0);
  EXPECT_EQ(RolandChecksum({0x40, 0x40}), 0);   // sum a multiple of 128
}

// Every faulty message is broken in one place, and the offset expected is an index into the
// message. A missing F7 is reported one past the last byte (10 in a message of 10 bytes), a
// message that ends too early at its F7, and the ACK with a body at its first surplus byte, index
// 5. Changing the order of the parser's checks can change which fault is named.
TEST(Sysex, ParserNamesEachFault) {
  struct Case {
    const char* What;
    const char* Message;
    SysexError Error;
    size_t Offset;
  } cases[] = {
      {"good DT1", "F0 41 00 14 12 00 02 40 05 39 F7", SysexError::None, 0},
      {"good RQ1", "F0 41 00 14 11 00 00 00 00 01 60 1F F7", SysexError::None, 0},
      {"good ACK", "F0 41 05 14 43 F7", SysexError::None, 0},
      {"no F0", "41 00 14 43 F7", SysexError::NotSysex, 0},
      {"no F7", "F0 41 00 14 12 00 02 40 05 39", SysexError::Unterminated, 10},
      {"status byte inside", "F0 41 00 14 12 00 90 40 05 39 F7", SysexError::DataByteHigh, 6},
      {"too short", "F0 41 00 F7", SysexError::TooShort, 3},
      {"Yamaha", "F0 43 00 14 12 00 02 40 05 39 F7", SysexError::NotRoland, 1},
      {"another Roland model", "F0 41 00 16 12 00 02 40 05 39 F7", SysexError::NotD50, 3},
      {"unknown command", "F0 41 00 14 20 F7", SysexError::UnknownCommand, 4},
      {"DT1 without data", "F0 41 00 14 12 00 02 40 3E F7", SysexError::BadLength, 9},
      {"ACK with a body", "F0 41 00 14 43 00 F7", SysexError::BadLength, 5},
      {"RQ1 one byte short", "F0 41 00 14 11 00 00 00 01 60 1F F7", SysexError::BadLength, 11},
      {"bad checksum", "F0 41 00 14 12 00 02 40 05 38 F7", SysexError::BadChecksum, 9},
      {"WSD as the D-50 sends it", "F0 41 00 14 40 02 00 00 02 0F 00 6D F7", SysexError::None, 0},
      {"RQD as the D-50 sends it", "F0 41 03 14 41 02 00 00 02 0F 00 6D F7", SysexError::None, 0},
      {"WSD, short form", "F0 41 00 14 40 F7", SysexError::None, 0},
      {"RQD, short form", "F0 41 00 14 41 F7", SysexError::None, 0},
      {"long WSD, bad checksum", "F0 41 00 14 40 02 00 00 02 0F 00 6E F7", SysexError::BadChecksum, 11},
      {"WSD of neither length", "F0 41 00 14 40 02 00 00 F7", SysexError::BadLength, 8},
  };
  for (const auto& c : cases) {
    SysexMessage m;
    EXPECT_EQ(ParseSysex(FromHex(c.Message), m), c.Error) << c.What;
    // ErrorOffset is compared only for messages that are refused; the 0 in the good rows is just a
    // filler.
    if (c.Error != SysexError::None) {
      EXPECT_EQ(m.ErrorOffset, c.Offset) << c.What;
    }
  }
  SysexMessage m;
  // The same message was refused for its checksum in the table above; with false as the third
  // argument the mismatch is let through.
  ASSERT_EQ(ParseSysex(FromHex("F0 41 00 14 12 00 02 40 05 38 F7"), m, false), SysexError::None);
  ASSERT_EQ(ParseSysex(FromHex("F0 41 00 14 12 02 01 60 01 02 03 17 F7"), m), SysexError::None);
  // Address bytes 02 01 60 stand for 2 * 16384 + 128 + 96, which is 224 bytes into the bulk-dump
  // area.
  EXPECT_EQ(m.Address, BulkDumpAddress + 224);
  EXPECT_EQ(m.Data, (Bytes{1, 2, 3}));
  ASSERT_EQ(ParseSysex(FromHex("F0 41 00 14 11 00 01 60 00 01 60 3E F7"), m), SysexError::None);
  EXPECT_EQ(m.Address, 224u);
  // The size of a request is coded like an address: 00 01 60 is 128 + 96 = 224.
  EXPECT_EQ(m.Size, 224u);
  ASSERT_EQ(ParseSysex(FromHex("F0 41 00 14 40 02 00 00 02 0F 00 6D F7"), m), SysexError::None);
  // The long form carries an address and a size: 02 0F 00 is 2 * 16384 + 15 * 128 = 34688 bytes,
  // the whole bulk-dump area.
  EXPECT_TRUE(m.LongForm);
  EXPECT_EQ(m.Address, BulkDumpAddress);
  EXPECT_EQ(m.Size, BulkDumpAreaSize);
  ASSERT_EQ(ParseSysex(FromHex("F0 41 00 14 40 F7"), m), SysexError::None);
  // The same m held a long form just before, so the parser has to clear the flag for a short
  // message and not merely leave it alone.
  EXPECT_FALSE(m.LongForm);
}

// Feeds each stream byte by byte and collects the messages that come out. Real-time bytes such as
// FE and F8 are left out, even in the middle of a message, and do not end running status. A system
// exclusive cut off by another status byte is dropped, while that status byte opens the next
// message. LastFault keeps its value when good messages follow, which is why the last state can be
// checked after the whole stream.
TEST(Sysex, SplitterCutsAStreamIntoMessages) {
  struct Case {
    const char* What;
    const char* Stream;
    std::vector<const char*> Messages;
    SplitFault Fault;
  } cases[] = {
      {"note on, running status", "90 3C 50 3E 40", {"90 3C 50", "90 3E 40"}, SplitFault::None},
      {"real-time between and inside", "FE 90 F8 3C FE 50 F0 41 FE 00 14 43 F7 FA",
       {"90 3C 50", "F0 41 00 14 43 F7"}, SplitFault::None},
      {"program change then data with running status", "C0 05 06", {"C0 05", "C0 06"}, SplitFault::None},
      {"sysex ends running status", "90 3C 50 F0 41 00 14 43 F7 3C 00", {"90 3C 50", "F0 41 00 14 43 F7"},
       SplitFault::StrayData},
      {"sysex cut off by a note", "F0 41 00 14 12 00 91 3C 40", {"91 3C 40"}, SplitFault::Truncated},
      {"sysex cut off by a new sysex", "F0 41 00 F0 41 00 14 45 F7", {"F0 41 00 14 45 F7"},
       SplitFault::Truncated},
      {"data before any status", "3C 40 C1 02", {"C1 02"}, SplitFault::StrayData},
      {"F7 alone", "F7 F6", {"F6"}, SplitFault::StrayData},
      {"song position, system common", "F2 01 02 F3 05", {"F2 01 02", "F3 05"}, SplitFault::None},
  };
  for (const auto& c : cases) {
    // Every case gets a new splitter, since running status and LastFault would otherwise carry
    // over from the stream before.
    MidiSplitter s;
    MidiMessage m;
    std::vector<std::string> got;
    for (uint8_t b : FromHex(c.Stream))
      if (SplitterPush(s, b, m)) got.push_back(HexBytes(m.Bytes));
    std::vector<std::string> expected(c.Messages.begin(), c.Messages.end());
    EXPECT_EQ(got, expected) << c.What;
    EXPECT_EQ(s.LastFault, c.Fault) << c.What;
  }
}

// A DT1 has ten bytes besides its data, so with a limit of 16 six data bytes just fit and seven
// are one too many. The ACK that follows must come through whole, which shows that the rest of the
// dropped message was not taken for something new.
TEST(Sysex, SplitterDropsAnOverlongSysexAndRecovers) {
  MidiSplitter s = SplitterWithLimit(16);
  MidiMessage m;
  std::vector<std::string> got;
  auto feed = [&](const Bytes& bytes) {
    for (uint8_t b : bytes)
      if (SplitterPush(s, b, m)) got.push_back(HexBytes(m.Bytes));
  };
  feed(BuildDt1(0, 0, Bytes(6, 1)));    // 16 bytes: fits exactly
  feed(BuildDt1(0, 0, Bytes(7, 1)));    // 17 bytes: dropped whole
  feed(BuildAck(0));
  ASSERT_EQ(got.size(), 2u);
  // Sixteen bytes printed as two digits each with a space between them: 16 * 3 - 1 = 47
  // characters.
  EXPECT_EQ(got[0].size(), 16u * 3 - 1);
  EXPECT_EQ(got[1], "F0 41 00 14 43 F7");
  EXPECT_EQ(s.Overlong, 1u);
  EXPECT_EQ(s.LastFault, SplitFault::Overlong);
  // The first message fills offsets 0 to 15, so the dropped one starts at 16. The fault is placed
  // at its start, not at the byte that broke the limit.
  EXPECT_EQ(s.FaultOffset, 16u);
  // The message offsets are those of the stream.
  EXPECT_EQ(m.StartOffset, 33u);
}

TEST_P(SyxFile, BankDumpReadsAndExportsByteForByte) {
  const Bytes file = Fixture(Set.Bank);
  SyxImage image;
  std::string error;
  ASSERT_TRUE(ReadSyx(file, image, error)) << error;
  EXPECT_TRUE(image.HasBank);
  EXPECT_FALSE(image.Handshake);
  // The area of 34688 bytes goes out as 135 packets of 256 data bytes and a last one of 128.
  EXPECT_EQ(image.Messages, 136);
  EXPECT_EQ(image.BankBytes, BulkDumpSize);
  EXPECT_TRUE(image.Patches.empty());
  // Patch numbers start at 1 here, so patch 1 lies at the beginning of the bank.
  auto name = [&](int p) { return NameText(image.BankData.data() + PatchOffset(p) + PatchNameOffset, 18); };
  // Names fill 18 places with trailing spaces. The text must not be longer than that, because the
  // count is unsigned and would wrap round.
  auto padded = [](std::string text) { return text.append(18 - text.size(), ' '); };
  EXPECT_EQ(name(1), padded(Set.BankName1));
  EXPECT_EQ(name(2), padded(Set.BankName2));
  EXPECT_EQ(name(4), padded(Set.BankName4));
  EXPECT_EQ(name(63), std::string(18, ' '));
  // The bank in memory is larger than what a dump carries; the bytes behind the bulk-dump area
  // must show the filler, so that they cannot pass for received data.
  EXPECT_TRUE(std::all_of(image.BankData.begin() + BulkDumpSize, image.BankData.end(),
                          [](uint8_t b) { return b == ShortDumpFill; }));

  Bytes exported;
  ASSERT_TRUE(WriteSyxBank(image.BankData, 0, exported, error)) << error;
  // Equality holds only if the writer uses the packet size, the order and the unit number of the
  // fixture, so a change to any of them shows here.
  EXPECT_EQ(exported, file);
}

// Reads one bank in three other framings and expects the same result each time: the reader has to
// place data by the address in each packet and not by its position in the file.
TEST_P(SyxFile, PacketOrderSizeAndHandshakeFramingDoNotMatter) {
  const Bytes file = Fixture(Set.Bank);
  SyxImage reference;
  std::string error;
  ASSERT_TRUE(ReadSyx(file, reference, error)) << error;
  // Only the part that a dump transmits is cut out; the filler behind it has no address in the
  // bulk-dump area.
  const Bytes area(reference.BankData.begin(), reference.BankData.begin() + BulkDumpSize);

  // The same data in 100-byte DT1 packets, last packet first.
  Bytes reversed;
  std::vector<Bytes> packets;
  for (int at = 0; at < BulkDumpSize; at += 100) {
    // 34688 is no multiple of 100, so the last of the 347 packets holds 88 bytes.
    const int n = std::min(100, BulkDumpSize - at);
    packets.push_back(BuildDt1(0, BulkDumpAddress + at, std::span(area).subspan(at, n)));
  }
  for (auto p = packets.rbegin(); p != packets.rend(); ++p) reversed.insert(reversed.end(), p->begin(), p->end());

  // A recording of a handshake dump on unit 4: WSD, (ACK, DAT)*, ACK, EOD, ACK.
  Bytes recording = BuildWsd(4);
  // Each ACK comes before its DAT: the first one answers the WSD and every later one the packet
  // before it. The last DAT therefore still lacks its answer when the loop ends, and the tail
  // below begins with it.
  for (int at = 0; at < BulkDumpSize; at += 256) {
    const Bytes ack = BuildAck(4);
    recording.insert(recording.end(), ack.begin(), ack.end());
    const Bytes dat = BuildDat(4, BulkDumpAddress + at,
                               std::span(area).subspan(at, std::min(256, BulkDumpSize - at)));
    recording.insert(recording.end(), dat.begin(), dat.end());
  }
  for (const Bytes& tail : {BuildAck(4), BuildEod(4), BuildAck(4)})
    recording.insert(recording.end(), tail.begin(), tail.end());

  // The same with the short WSD other senders use.
  const Bytes shortWsd = BuildShortWsd(4);
  Bytes shortRecording = shortWsd;
  // The long WSD is 13 bytes: five up to the command, six of address and size, the checksum and
  // F7. Skipping them leaves the recording without its opening message, which the short form
  // replaces.
  shortRecording.insert(shortRecording.end(), recording.begin() + 13, recording.end());

  for (const auto& [what, bytes, handshake] :
       {std::tuple{"reversed 100-byte packets", reversed, false},
        std::tuple{"handshake recording", recording, true},
        std::tuple{"handshake recording with the short WSD", shortRecording, true}}) {
    SyxImage image;
    ASSERT_TRUE(ReadSyx(bytes, image, error)) << what << ": " << error;
    // Compares the whole bank, so the filler behind the bulk-dump area has to agree as well.
    EXPECT_EQ(image.BankData, reference.BankData) << what;
    EXPECT_EQ(image.Handshake, handshake) << what;
  }
}

// One DT1 of 300 bytes at bank byte 448 fills 448 to 747, the start of the second patch. All bytes
// on either side must hold the filler.
TEST(SyxFile, PartialBankDumpMarksTheRestAsAShortDump) {
  const Bytes data(300, 0x11);
  const Bytes file = BuildDt1(0, BulkDumpAddress + 448, data);
  SyxImage image;
  std::string error;
  ASSERT_TRUE(ReadSyx(file, image, error)) << error;
  // Counts the bytes that arrived, not the highest position reached, which would give 748.
  EXPECT_EQ(image.BankBytes, 300);
  for (int i = 0; i < BankSize; ++i) {
    const uint8_t expected = (i >= 448 && i < 748) ? 0x11 : ShortDumpFill;
    ASSERT_EQ(image.BankData[i], expected) << i;
  }
}

TEST_P(SyxFile, SinglePatchesInAnySplit) {
  const Bytes vibraphone = Fixture(Set.Patch);
  SyxImage image;
  std::string error;
  ASSERT_TRUE(ReadSyx(vibraphone, image, error)) << error;
  ASSERT_EQ(image.Patches.size(), 1u);
  EXPECT_FALSE(image.HasBank);
  EXPECT_EQ(NameText(image.Patches[0].data() + PatchNameOffset, static_cast<int>(Set.PatchName.size())), Set.PatchName);
  EXPECT_EQ(image.PatchBytes[0], PatchSize);

  // The same patch as two 224-byte messages, twice over: two patches.
  const PatchData patch = image.Patches[0];
  Bytes twice;
  // When address 0 comes a second time it must open a new patch; the second copy may not simply be
  // written over the first.
  for (int copy = 0; copy < 2; ++copy)
    for (int half = 0; half < 2; ++half) {
      const Bytes m = BuildDt1(0, half * 224, std::span(patch).subspan(half * 224, 224));
      twice.insert(twice.end(), m.begin(), m.end());
    }
  ASSERT_TRUE(ReadSyx(twice, image, error)) << error;
  // Stops the test here if the number is wrong, since the next lines index into the list.
  ASSERT_EQ(image.Patches.size(), 2u);
  EXPECT_EQ(image.Patches[0], patch);
  EXPECT_EQ(image.Patches[1], patch);

  const Bytes many = Fixture(Set.Patches);
  ASSERT_TRUE(ReadSyx(many, image, error)) << error;
  ASSERT_EQ(image.Patches.size(), 64u);
  // Seven messages of 64 data bytes for each of the 64 patches.
  EXPECT_EQ(image.Messages, 448);
  EXPECT_EQ(NameText(image.Patches[0].data() + PatchNameOffset, static_cast<int>(Set.PatchesFirst.size())),
            Set.PatchesFirst);
  EXPECT_EQ(NameText(image.Patches[63].data() + PatchNameOffset, static_cast<int>(Set.PatchesLast.size())),
            Set.PatchesLast);
  EXPECT_EQ(NameText(image.Patches[25].data() + PatchNameOffset, static_cast<int>(Set.PatchName.size())),
            Set.PatchName);

  // A patch of which only the patch block arrived: the rest is marked.
  const Bytes block = BuildDt1(0, PatchBlock, std::span(patch).subspan(PatchBlock, 64));
  ASSERT_TRUE(ReadSyx(block, image, error)) << error;
  ASSERT_EQ(image.Patches.size(), 1u);
  EXPECT_EQ(image.PatchBytes[0], 64);
  EXPECT_EQ(image.Patches[0][0], ShortDumpFill);
  EXPECT_EQ(image.Patches[0][PatchBlock], patch[PatchBlock]);
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes WithByte(Bytes b, size_t at, uint8_t value) {
  b[at] = value;
  return b;
}

// Breaks a good bank dump in one way per case and checks both the text and the fault kind. Message
// numbers in the texts count from 1, and offsets are those of the file. The expected strings are
// built from the real message starts, so they hold for every fixture set.
TEST_P(SyxFile, BadFilesNameTheMessageAndOffset) {
  const Bytes good = Fixture(Set.Bank);
  const auto starts = MessageStarts(good);
  ASSERT_EQ(starts.size(), 136u);
  const size_t third = starts[2];   // message 3

  auto changed = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  // The last message is 138 bytes long; keeping 100 of them loses its end and its F7.
  Bytes truncated(good.begin(), good.begin() + static_cast<long>(starts[135] + 100));
  Bytes cutByStatus = good;
  // The inserted 90 is a status byte, so message 3 ends 50 bytes after its start and that position
  // appears in the error text.
  cutByStatus.insert(cutByStatus.begin() + static_cast<long>(third + 50), 0x90);
  Bytes withRejection = good;
  const Bytes rjc = BuildRjc(0);
  // The RJC goes in front of the third message and so becomes message 3 itself.
  withRejection.insert(withRejection.begin() + static_cast<long>(third), rjc.begin(), rjc.end());

  // A full packet is 266 bytes, with its checksum at index 264. Flipping the lowest bit there or
  // in a data byte keeps the value below 80, so only the checksum can give the change away. In the
  // address cases the data run over an edge: ten bytes at 440 would end at 450, past the 448 of a
  // patch, and 440 is written 00-03-38.
  struct Case {
    const char* What;
    Bytes File;
    std::string Expected;   // a part of the error text
    SyxFault Fault;
  } cases[] = {
      {"checksum", changed(third + 264, good[third + 264] ^ 1),
       "message 3 at byte offset " + std::to_string(third) + ": checksum does not match", SyxFault::BadChecksum},
      {"data byte changed", changed(third + 20, good[third + 20] ^ 1),
       "message 3 at byte offset " + std::to_string(third) + ": checksum does not match", SyxFault::BadChecksum},
      {"truncated at the end", truncated,
       "message 136 at byte offset " + std::to_string(starts[135]) + ": cut off at the end of the file", SyxFault::CutOff},
      {"cut off by a status byte", cutByStatus,
       "message 3 at byte offset " + std::to_string(third) + ": cut off at byte offset " +
           std::to_string(third + 50), SyxFault::CutOff},
      {"another maker", changed(third + 1, 0x43), "message 3 at byte offset " + std::to_string(third) +
                                                       ": not a Roland message (maker ID 43", SyxFault::NotD50},
      {"another model", changed(third + 3, 0x16), "message 3 at byte offset " + std::to_string(third) +
                                                       ": not a D-50 message (model ID 16", SyxFault::NotD50},
      {"empty", Bytes{}, "empty file", SyxFault::Empty},
      {"not system exclusive", Bytes(448, 0x10), "not system exclusive: the file begins with 10", SyxFault::NotSysex},
      {"junk between messages", changed(third, 0x00), "byte offset " + std::to_string(third) +
                                                         ": byte 00 outside a message", SyxFault::BadMessage},
      {"outside both areas", BuildDt1(0, 0x01 * 16384, Bytes{1, 2}),
       "message 1 at byte offset 0: 2 data bytes at 01-00-00 do not lie inside", SyxFault::BadAddress},
      {"past the temporary area", BuildDt1(0, 440, Bytes(10, 0)), "10 data bytes at 00-03-38", SyxFault::BadAddress},
      {"past the bulk-dump area", BuildDt1(0, BulkDumpAddress + BulkDumpSize - 1, Bytes{1, 2}),
       "2 data bytes at 04-0E-7F", SyxFault::BadAddress},
      {"handshake only", BuildWsd(0), "no patch or bank data in the file (1 messages)", SyxFault::NoData},
      {"WSD whose checksum does not match", Cat(WithByte(BuildWsd(0), 11, 0x6C), good),
       "message 1 at byte offset 0: checksum does not match (byte offset 11 holds 6C, expected 6D)",
       SyxFault::BadChecksum},
      {"WSD of a length neither form has", Cat(Bytes{0xF0, 0x41, 0x00, 0x14, 0x40, 0x02, 0xF7}, good),
       "message 1 at byte offset 0: wrong length for its command (command ID 40)", SyxFault::BadMessage},
      {"rejected recording", withRejection, "message 3 at byte offset " + std::to_string(third) +
                                                ": the recorded transfer was cancelled (RJC)", SyxFault::Cancelled},
  };
  for (const auto& c : cases) {
    SyxImage image;
    std::string error;
    EXPECT_FALSE(ReadSyx(c.File, image, error)) << c.What;
    // Only a part of the message is compared, so wording around it may change without breaking the
    // test.
    EXPECT_NE(error.find(c.Expected), std::string::npos) << c.What << ": " << error;
    EXPECT_EQ(image.Fault, c.Fault) << c.What;
  }
}

TEST(SyxFile, UnfilledBytesAreNotExported) {
  Bank bank{};
  // Patch 3 starts at 2 * 448 = 896, so this is bank byte 901, the number the error text has to
  // give. The filler has its top bit set and cannot be sent as a data byte.
  bank[PatchOffset(3) + 5] = ShortDumpFill;
  Bytes out;
  std::string error;
  EXPECT_FALSE(WriteSyxBank(bank, 0, out, error));
  EXPECT_NE(error.find("bank byte 901 (patch 3) holds 80"), std::string::npos) << error;
  bank[PatchOffset(3) + 5] = 0;
  bank[BulkDumpSize] = 0xFF;   // beyond the bulk-dump area: never sent
  EXPECT_TRUE(WriteSyxBank(bank, 0, out, error)) << error;
  // 135 packets of 256 + 10 bytes and one of 128 + 10.
  EXPECT_EQ(out.size(), 135u * 266 + 138);

  PatchData patch{};
  patch[PatchBlock] = 0xFF;
  EXPECT_FALSE(WriteSyxPatch(patch, 0, out, error));
  EXPECT_NE(error.find("patch byte 384 holds FF"), std::string::npos) << error;
  patch[PatchBlock] = 0x10;
  ASSERT_TRUE(WriteSyxPatch(patch, 2, out, error)) << error;
  // 448 bytes in seven messages of 64, each with ten bytes of framing.
  EXPECT_EQ(out.size(), 7u * 74);
  SyxImage image;
  ASSERT_TRUE(ReadSyx(out, image, error)) << error;
  ASSERT_EQ(image.Patches.size(), 1u);
  EXPECT_EQ(image.Patches[0], patch);
  // The unit number given to the writer has to come back from the messages themselves.
  EXPECT_EQ(image.Unit, 2);
}

// The own recording of a handshake dump, as a MIDI monitor on the cable keeps
// it (both sides: WSD, ACK, DAT and ACK per packet, EOD, ACK), reads as the
// bank it carried.
TEST(SyxFile, OwnHandshakeRecordingReadsAsItsBank) {
  SyxImage recording, dump;
  std::string error;
  ASSERT_TRUE(ReadSyx(ReadBytes(OwnData("own-handshake.syx")), recording, error)) << error;
  ASSERT_TRUE(ReadSyx(ReadBytes(OwnData("own-bank.syx")), dump, error)) << error;
  EXPECT_TRUE(recording.Handshake);
  EXPECT_TRUE(recording.HasBank);
  EXPECT_EQ(recording.BankBytes, BulkDumpSize);
  // WSD and its ACK, a DAT and an ACK for each of the 136 packets, then EOD and its ACK: 276
  // messages.
  EXPECT_EQ(recording.Messages, 2 + 136 * 2 + 2);
  EXPECT_TRUE(recording.Patches.empty());
  EXPECT_EQ(recording.BankData, dump.BankData);
  // and the .D50 made beside it holds the same bulk-dump area
  const Bytes d50 = ReadBytes(OwnData("own-bank.D50"));
  // Must stop the test on a short file, because the comparison below runs over BulkDumpSize bytes
  // from its start.
  ASSERT_EQ(d50.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(std::equal(d50.begin(), d50.begin() + BulkDumpSize, recording.BankData.begin()));
}

// Runs the TEST_P cases once per fixture set, under the prefix Data. The plain TEST cases named
// SyxFile do not use the fixture class; they run once and are not skipped by its SetUp.
INSTANTIATE_TEST_SUITE_P(Data, SyxFile, ::testing::ValuesIn(FixtureSets()), FixtureSetName);
