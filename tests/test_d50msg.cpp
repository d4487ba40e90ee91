// The D-50 messages as they reach the port, and the data request with the
// checks on its reply.
#include <functional>

#include "midi_fixture.h"

namespace {

// The mask keeps each value below 0x80, as MIDI data bytes must be. With seed 9 the bytes run 9,
// 14, 19 and so on, and byte 224 is 105, so the two halves of a patch differ and a swap would
// show.
Bytes Pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 5 + seed) & 0x7F);
  return b;
}

std::vector<std::string> HexAll(const std::vector<Bytes>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(Hex(m));
  return out;
}

TEST(D50Messages, BytesAtThePort) {
  // Channel counts from 0, so 15 is MIDI channel 16. Call and Expected are functions because they
  // must run after the case's own start-up, not while the table is built.
  struct Case {
    const char* Name;
    int16_t Channel;
    std::function<void()> Call;
    std::function<std::vector<std::string>()> Expected;
  };
  auto one = [](const char* hex) { return [hex] { return std::vector<std::string>{hex}; }; };
  // The byte before F7 brings the sum of address and data to a multiple of 128. Parameter 320 is 2
  // * 128 + 64, sent as 00 02 40; with the value 5 the sum is 71, and 128 - 71 = 57 is 39 hex. A
  // sum of 0 gives checksum 0, not 80.
  const std::vector<Case> cases = {
      {"parameter 320 = 5", 0, [] { SendParameter(320, 5); }, one("F0 41 00 14 12 00 02 40 05 39 F7")},
      {"parameter 0 = 0: checksum 0", 0, [] { SendParameter(0, 0); }, one("F0 41 00 14 12 00 00 00 00 00 F7")},
      {"parameter 447 = 127", 0, [] { SendParameter(447, 127); }, one("F0 41 00 14 12 00 03 3F 7F 3F F7")},
      {"request of the first half", 0, [] { RequestData(0, 0, 224); }, one("F0 41 00 14 11 00 00 00 00 01 60 1F F7")},
      {"request of the second half", 0, [] { RequestData(0, 224, 224); },
       one("F0 41 00 14 11 00 01 60 00 01 60 3E F7")},
      {"channel 16 unit byte", 15, [] { SendParameter(320, 5); }, one("F0 41 0F 14 12 00 02 40 05 39 F7")},
      {"channel 16 program change", 15, [] { SendProgramChange(5); }, one("CF 05")},
      {"ACK for unit 3", 3, [] { SendAck(); }, one("F0 41 03 14 43 F7")},
      {"EOD for unit 3", 3, [] { SendEod(); }, one("F0 41 03 14 45 F7")},
      {"RJC with unit 3", 0, [] { SendReject(3); }, one("F0 41 03 14 4F F7")},
      {"block of three bytes", 0,
       [] {
         Msg.SendData[0] = 1, Msg.SendData[1] = 2, Msg.SendData[2] = 3;
         // The last argument is the index of the last byte, so 2 sends three. The address comes in
         // two parts: 2 is its top byte, and 224 becomes 01 60 in the lower two.
         SendBlock(CmdDat, 2, 224, 2);
       },
       one("F0 41 00 14 42 02 01 60 01 02 03 17 F7")},
      {"block with bytes a short dump never filled: low 7 bits, same checksum", 0,
       [] {
         // Dropping the top bit takes away 128, which leaves a checksum modulo 128 unchanged: 2 +
         // 80 + 85 + FF and 2 + 00 + 05 + 7F (the data in hex) both leave 6, hence 7A.
         Msg.SendData[0] = 0x80, Msg.SendData[1] = 0x85, Msg.SendData[2] = 0xFF;
         SendBlock(CmdDat, 2, 0, 2);
       },
       one("F0 41 00 14 42 02 00 00 00 05 7F 7A F7")},
      {"audition by program change", 0,
       [] {
         // Patch numbers count from 1 and program numbers from 0, so patch 1 goes out as C0 00.
         Lib.Audition = false;
         AuditionPatch(1);
       },
       one("C0 00")},
      {"audition of the whole patch", 0,
       [] {
         Lib.Audition = true;
         Bytes p = Pattern(PatchSize, 9);
         std::copy(p.begin(), p.end(), CurrentBankData().begin() + PatchOffset(3));
         AuditionPatch(3);
       },
       [] {
         // The patch goes as two data sets of 224 bytes, the second at address 224, which matches
         // the halves that RequestData asks for.
         Bytes p = Pattern(PatchSize, 9);
         return std::vector<std::string>{
             Hex(BuildDt1(0, 0, std::span<const uint8_t>(p.data(), 224))),
             Hex(BuildDt1(0, 224, std::span<const uint8_t>(p.data() + 224, 224)))};
       }},
      {"edit buffer", 0,
       [] {
         Bytes p = Pattern(PatchSize, 4);
         std::copy(p.begin(), p.end(), Lib.EditBuffer.begin());
         SendEditBuffer();
       },
       [] {
         Bytes p = Pattern(PatchSize, 4);
         return std::vector<std::string>{
             Hex(BuildDt1(0, 0, std::span<const uint8_t>(p.data(), 224))),
             Hex(BuildDt1(0, 224, std::span<const uint8_t>(p.data() + 224, 224)))};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptPort* port = StartWithScriptPort();
    InstallAndStart();
    Mpu.MidiChannel = c.Channel;
    // Start-up may already have sent something; clearing here leaves what the call under test
    // sends.
    port->Sent.clear();
    c.Call();
    auto sent = HexAll(port->Sent);
    auto expected = c.Expected();
    // Without this check the resize below would fill a short list with empty strings and hide how
    // many messages were really sent.
    ASSERT_GE(sent.size(), expected.size());
    sent.resize(expected.size());   // a request is followed by nothing else of ours
    EXPECT_EQ(sent, expected);
  }
}

TEST(D50Messages, FetchEditBufferTakesOnlyTheRepliesAskedFor) {
  using Reply = std::function<Bytes(uint32_t address, const Bytes& data)>;
  auto dt1 = [](uint32_t address, const Bytes& data) { return BuildDt1(0, address, data); };
  struct Case {
    const char* Name;
    Reply First;
    Reply Second;
    bool Accepted;
  };
  const std::vector<Case> cases = {
      {"two proper replies", dt1, dt1, true},
      {"active sensing in between", [](uint32_t a, const Bytes& d) {
         Bytes m = BuildDt1(0, a, d);
         // The byte inside goes in first, then the one in front, which moves it to index 51.
         // Active sensing may come between any two bytes of a message, so the reply must still
         // count as sound.
         m.insert(m.begin() + 50, 0xFE);
         m.insert(m.begin(), 0xFE);
         return m;
       }, dt1, true},
      {"another maker", [](uint32_t a, const Bytes& d) {
         Bytes m = BuildDt1(0, a, d);
         m[1] = 0x43;
         return m;
       }, dt1, false},
      {"a rejection", [](uint32_t, const Bytes&) { return BuildRjc(0); }, dt1, false},
      {"cut off half-way", [](uint32_t a, const Bytes& d) {
         Bytes m = BuildDt1(0, a, d);
         m.resize(m.size() / 2);
         return m;
       }, dt1, false},
      {"too short", [](uint32_t a, const Bytes& d) { return BuildDt1(0, a, Bytes(d.begin(), d.begin() + 100)); },
       dt1, false},
      {"wrong checksum", [](uint32_t a, const Bytes& d) {
         Bytes m = BuildDt1(0, a, d);
         // The checksum stands just before the closing F7; one flipped bit makes it wrong while
         // the length and framing stay right.
         m[m.size() - 2] ^= 0x01;
         return m;
       }, dt1, false},
      {"another address", [](uint32_t a, const Bytes& d) { return BuildDt1(0, a + 1, d); }, dt1, false},
      {"longer than the message buffer", [](uint32_t a, const Bytes& d) {
         Bytes more = d;
         more.resize(300, 0x11);
         return BuildDt1(0, a, more);
       }, dt1, false},
      {"silence", [](uint32_t, const Bytes&) { return Bytes{}; }, dt1, false},
      {"second request unanswered", dt1, [](uint32_t, const Bytes&) { return Bytes{}; }, false},
  };
  const Bytes temp = Pattern(PatchSize, 21);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptPort* port = StartWithScriptPort();
    InstallAndStart();
    // A fill that differs from the pattern data shows any partial store. This matters most when
    // the second request goes unanswered: the first half arrived properly, yet the edit buffer
    // must remain as it was.
    const PatchData before = [] {
      PatchData p;
      p.fill(0x33);
      return p;
    }();
    Lib.EditBuffer = before;
    int requests = 0;
    port->Answer = [&](const Bytes& m) {
      SysexMessage rq;
      // The script plays the instrument and answers data requests only; anything else the program
      // sends gets no reply.
      if (ParseSysex(m, rq) != SysexError::None || rq.Command != CmdRq1) return;
      Bytes data(temp.begin() + rq.Address, temp.begin() + rq.Address + rq.Size);
      // The old value of the counter picks the reply: 0 takes First, later requests take Second.
      // Each reply function gets the address and the bytes asked for, so it can spoil a reply that
      // would otherwise be right.
      port->Inject((requests++ == 0 ? c.First : c.Second)(rq.Address, data));
    };
    FetchEditBuffer();
    EXPECT_EQ(Msg.NoResponse, !c.Accepted);
    EXPECT_EQ(Shown("NO RESPONSE FROM TARGET !"), !c.Accepted);
    if (c.Accepted) EXPECT_TRUE(std::equal(temp.begin(), temp.end(), Lib.EditBuffer.begin()));
    else EXPECT_EQ(Lib.EditBuffer, before);
    // The receive buffer keeps its fixed size after every case, including the reply whose 300 data
    // bytes alone exceed it.
    EXPECT_EQ(Msg.ReceivedMessage.size(), 271u);
  }
}

TEST(D50Messages, NoResponseStopsTheFetchAfterItsFirstRequest) {
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  port->Sent.clear();
  uint32_t start = NowMs();
  FetchEditBuffer();
  EXPECT_TRUE(Msg.NoResponse);
  // One message means that the second half was not requested once the first had timed out.
  EXPECT_EQ(port->Sent.size(), 1u);
  // The poll limit, then the error's beep and pause.
  EXPECT_GE(NowMs() - start, Mpu.PollLimitMs + 2000u);
  // The upper bound leaves 200 ms of slack and would catch a second full wait if the poll limit is
  // longer than that.
  EXPECT_LT(NowMs() - start, Mpu.PollLimitMs + 2200u);
}

}  // namespace
