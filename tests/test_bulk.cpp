// The handshake bulk dump and bulk load against a scripted D-50: how a
// received message is classified, how packets land in the bank, the tail
// fill, the packets of a load and every way a transfer can stop.
#include <algorithm>
#include <functional>

#include "midi_fixture.h"

namespace {

// MIDI data bytes must stay below 0x80, hence the mask. i / 256 makes neighbouring packets of 256
// differ, as i * 3 alone would repeat in each: packet 0 starts with 0, packet 1 with 1.
Bytes Stream(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 3 + i / 256) & 0x7F);
  return b;
}

// The shortest message with a command has six bytes, such as F0 41 00 14 4F F7 with the command 4F
// at index 4. The size is tested first, so an empty or cut message is simply no match.
bool IsCommand(const Bytes& m, uint8_t command) { return m.size() >= 6 && m[0] == 0xF0 && m[4] == command; }

// A transfer the program gave up: RJC to the D-50's unit went out once, before
// the error on the message line; or, where the D-50 ended it, none.
void ExpectRejectionBefore(const ScriptPort* port, bool rejects, const char* shown) {
  // Only an RJC to unit 0 is counted. One sent to another unit, as after a message on the wrong
  // channel, therefore counts as none.
  const auto n = std::count(port->Sent.begin(), port->Sent.end(), BuildRjc(0));
  EXPECT_EQ(n, rejects ? 1 : 0);
  if (!rejects || shown == nullptr) return;
  const std::string& t = TranscriptText();
  // Both texts are looked up in one transcript, so their positions give the order of events. A
  // message that is absent gives npos, which is larger than any position, so the callers check
  // separately that it was shown.
  EXPECT_LT(t.find("out F0 41 00 14 4F F7"), t.find(std::string("msg ") + shown));
}

// A D-50 that sends `messages` one by one: the first at once, each next one
// when the host has acknowledged the one before.
void ScriptDump(ScriptPort* port, std::vector<Bytes> messages) {
  // The port keeps the answer function after this function has returned, and copies of the lambda
  // must agree on how far the script has got. Hence the queue and the position are shared: the
  // call at the end sends message 0, and the first ACK then sends message 1.
  auto queue = std::make_shared<std::vector<Bytes>>(std::move(messages));
  auto next = std::make_shared<size_t>(0);
  auto sendNext = [port, queue, next] {
    if (*next < queue->size()) port->Inject((*queue)[(*next)++]);
  };
  // The answer is in place before the first message goes out, so no acknowledgement can go
  // unheard. After the last message a further ACK brings nothing.
  port->Answer = [sendNext](const Bytes& m) {
    if (IsCommand(m, CmdAck)) sendNext();
  };
  sendNext();
}

// Index 0 is the WSD, so packets[k] carries the data from offset (k - 1) * size; the tests below
// rely on this when they change a packet by index. The 34688 bytes make 136 packets of 256, the
// last holding 128, and 138 messages with WSD and EOD.
std::vector<Bytes> Packets(const Bytes& data, size_t size) {
  std::vector<Bytes> packets{BuildWsd(0)};
  for (size_t at = 0; at < data.size(); at += size) {
    size_t n = std::min(size, data.size() - at);
    uint32_t address = BulkDumpAddress + static_cast<uint32_t>(at);
    packets.push_back(BuildDat(0, address, std::span<const uint8_t>(data.data() + at, n)));
  }
  packets.push_back(BuildEod(0));
  return packets;
}

// The bank a failed dump must leave as it was, and what it shows.
void StartWithOldBank() {
  Lib.BankName[0] = "OLD";
  // 0x55 is not the 0x80 of the tail fill, so a failed dump that still filled the tail would be
  // noticed.
  CurrentBankData().fill(0x55);
}
// A machine with its interface started, bank 1 as above, and a dump of the
// D-50's packets of 256 to play.
ScriptPort* StartDump(std::vector<Bytes>& packets) {
  // The packets are handed back and not yet played, so that a test can damage, drop or add some
  // before it gives them to ScriptDump.
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  StartWithOldBank();
  packets = Packets(Stream(BulkDumpSize), 256);
  return port;
}
void ExpectOldBank() {
  const Bank& bank = CurrentBankData();
  EXPECT_TRUE(std::all_of(bank.begin(), bank.end(), [](uint8_t b) { return b == 0x55; }));
  EXPECT_EQ(Lib.BankName[0], "OLD");
  EXPECT_TRUE(Shown("DUMP FAILED :  Bank 1 Kept As It Was"));
  EXPECT_TRUE(Handshake.HandshakeFailed);
}

size_t CountOf(const ScriptPort* port, uint8_t command) {
  return static_cast<size_t>(
      std::count_if(port->Sent.begin(), port->Sent.end(), [command](const Bytes& m) { return IsCommand(m, command); }));
}

TEST(BulkDump, CompleteDumpReplacesTheBank) {
  struct Case {
    const char* Name;
    size_t PacketSize;
  };
  const std::vector<Case> cases = {
      {"the D-50's packets of 256", 256},
      {"packets of 224", 224},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptPort* port = StartWithScriptPort();
    InstallAndStart();
    StartWithOldBank();
    const Bytes data = Stream(BulkDumpSize);
    auto packets = Packets(data, c.PacketSize);
    ScriptDump(port, packets);
    ReceiveBank();
    const Bank& bank = CurrentBankData();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bank.begin()));
    // The dump covers 34688 of the bank's 34944 bytes, and the last 256 are filled with 0x80. The
    // stream stays below 0x80, so dump data that ran on into the tail could not pass for the fill.
    EXPECT_TRUE(std::all_of(bank.begin() + BulkDumpSize, bank.end(), [](uint8_t b) { return b == 0x80; }));
    EXPECT_EQ(Lib.BankName[0], "D50 BANK");
    EXPECT_FALSE(Handshake.HandshakeFailed);
    EXPECT_TRUE(Shown("LOADING FROM TARGET  Please Stand-By ...."));
    // Every message of the D-50 was acknowledged, the EOD too.
    EXPECT_EQ(CountOf(port, CmdAck), packets.size());
  }
}

// A damaged packet (its checksum does not fit) is answered with ERR and
// the D-50 sends it again; too many times, and the dump is given up.
TEST(BulkDump, DamagedPacketIsAskedForAgain) {
  // One failure, as many as are allowed, and one more than that: the last two lie on either side
  // of the limit.
  for (const int damagedTimes : {1, HandshakeRetries, HandshakeRetries + 1}) {
    SCOPED_TRACE(damagedTimes);
    ScriptPort* port = StartWithScriptPort();
    InstallAndStart();
    StartWithOldBank();
    const Bytes data = Stream(BulkDumpSize);
    auto packets = Packets(data, 256);
    Bytes damaged = packets[5];
    // The checksum is the byte before the closing F7. Flipping its lowest bit makes it wrong but
    // keeps it a valid data byte, so the message still arrives whole.
    damaged[damaged.size() - 2] ^= 0x01;
    // The damaged copies go in front of the good packet, which moves back to index 5 +
    // damagedTimes and is what the last ERR brings.
    packets.insert(packets.begin() + 5, static_cast<size_t>(damagedTimes), damaged);
    // The scripted D-50 answers ERR by going on to the next message it has:
    // the good copy of packet 5 after the damaged ones.
    auto queue = std::make_shared<std::vector<Bytes>>(packets);
    auto next = std::make_shared<size_t>(0);
    // ScriptDump moves on only at an ACK and would fall silent after the first ERR, so this test
    // needs an answer function of its own.
    port->Answer = [port, queue, next](const Bytes& m) {
      if ((IsCommand(m, CmdAck) || IsCommand(m, CmdErr)) && *next < queue->size()) port->Inject((*queue)[(*next)++]);
    };
    port->Inject((*queue)[(*next)++]);
    ReceiveBank();
    // Once the retries are used up, the next damaged packet is answered with RJC, so the number of
    // ERRs stops at HandshakeRetries.
    EXPECT_EQ(CountOf(port, CmdErr), static_cast<size_t>(std::min(damagedTimes, HandshakeRetries)));
    if (damagedTimes <= HandshakeRetries) {
      EXPECT_TRUE(std::equal(data.begin(), data.end(), CurrentBankData().begin()));
      EXPECT_EQ(Lib.BankName[0], "D50 BANK");
    } else {
      ExpectOldBank();
      // packets[5] starts at offset 4 * 256 = 1024. Addresses count in steps of 128, and 1024 is 8
      // * 128, so from 02-00-00 on this is 02-08-00.
      EXPECT_TRUE(Shown("CHECKSUM ERROR  Data at 02-08-00 !"));
      ExpectRejectionBefore(port, true, "CHECKSUM ERROR  Data at 02-08-00 !");
    }
  }
}

TEST(BulkDump, DumpThatDoesNotFitKeepsTheBank) {
  struct Case {
    const char* Name;
    std::function<void(std::vector<Bytes>&)> Change;
    const char* Shown;
  };
  // The addresses follow from the index. Without packets[5] the next to come is packets[6] at
  // offset 1280, 02-0A-00, while 02-08-00 is due; packets[4] sent twice repeats 02-06-00. The
  // early EOD leaves the WSD and 50 packets, 50 * 256 = 12800 bytes. The packet beyond the dump
  // area and the empty one carry the address that is due, so they must be refused for their
  // length.
  const std::vector<Case> cases = {
      {"a packet lost", [](std::vector<Bytes>& p) { p.erase(p.begin() + 5); }, "WRONG ADDRESS  02-0A-00 (02-08-00 Due) !"},
      {"a packet twice", [](std::vector<Bytes>& p) {
         std::vector<Bytes> twice(p.begin(), p.begin() + 5);
         twice.push_back(p[4]);
         twice.insert(twice.end(), p.begin() + 5, p.end());
         p.swap(twice);
       },
       "WRONG ADDRESS  02-06-00 (02-08-00 Due) !"},
      {"EOD straight after WSD", [](std::vector<Bytes>& p) { p.erase(p.begin() + 1, p.end() - 1); },
       "DUMP INCOMPLETE  0 of 34688 Bytes !"},
      {"EOD early", [](std::vector<Bytes>& p) { p.erase(p.begin() + 51, p.end() - 1); },
       "DUMP INCOMPLETE  12800 of 34688 Bytes !"},
      {"more than the dump area", [](std::vector<Bytes>& p) {
         p.insert(p.end() - 1, BuildDat(0, BulkDumpAddress + BulkDumpSize, Bytes(16, 0x01)));
       }, "INCORRECT  Message !"},
      {"another message instead of a packet", [](std::vector<Bytes>& p) { p[3] = BuildWsd(0); }, "INCORRECT  Message !"},
      {"a packet with no data bytes", [](std::vector<Bytes>& p) { p.insert(p.begin() + 1, BuildDat(0, BulkDumpAddress, {})); },
       "INCORRECT  Message !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<Bytes> packets;
    ScriptPort* port = StartDump(packets);
    // The change must come before ScriptDump, which takes its own copy of the list.
    c.Change(packets);
    ScriptDump(port, packets);
    ReceiveBank();
    ExpectOldBank();
    EXPECT_TRUE(Shown(c.Shown));
    ExpectRejectionBefore(port, true, c.Shown);
  }
}

TEST(BulkDump, FirstMessageOtherThanWsdOnlyTellsTheD50) {
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  CurrentBankData().fill(0x55);
  port->Inject(BuildRqd(0));   // the D-50 is in Bulk Load: it waits for data that will not come
  // Cleared after the start, so that the comparison below sees only what ReceiveBank sends.
  port->Sent.clear();
  ReceiveBank();
  EXPECT_EQ(port->Sent, std::vector<Bytes>{BuildRjc(0)});
  EXPECT_EQ(CurrentBankData()[0], 0x55);
  // Nothing appears on the message line: this case ends with the RJC alone, without the failure
  // text of a dump that had begun.
  EXPECT_TRUE(TranscriptOf("msg").empty());
}

TEST(BulkDump, StopHalfWayKeepsTheBank) {
  struct Case {
    const char* Name;
    std::function<Bytes(const Bytes& packet)> Third;   // what comes instead of the third packet
    const char* Shown;
    bool Rejects;   // the program tells the D-50 it gives up (RJC before the error)
  };
  const std::vector<Case> cases = {
      {"rejection", [](const Bytes&) { return BuildRjc(0); }, "CANCEL Received !", false},
      {"cut off, then silence", [](const Bytes& p) { return Bytes(p.begin(), p.begin() + 100); },
       "NO RESPONSE FROM TARGET !", true},
      {"cut off by the next message", [](const Bytes& p) {
         Bytes m(p.begin(), p.begin() + 100);
         Bytes eod = BuildEod(0);
         m.insert(m.end(), eod.begin(), eod.end());
         return m;
       }, "INCORRECT  Message !", true},
      {"silence", [](const Bytes&) { return Bytes{}; }, "NO RESPONSE FROM TARGET !", true},
      {"another maker", [](const Bytes&) { return Bytes{0xF0, 0x43, 0x00, 0x14, 0x42, 0xF7}; },
       "INCORRECT  Device !", true},
      {"another unit", [](const Bytes& p) {
         Bytes m = p;
         m[2] = 3;
         return m;
       }, "INCORRECT  Channel !", false},   // RJC to unit 3 instead
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<Bytes> packets;
    ScriptPort* port = StartDump(packets);
    // Index 3 is the third data packet, behind the WSD and two good ones. Cutting the list after
    // it leaves the D-50 with nothing more to send, so the outcome rests on this message alone.
    packets[3] = c.Third(packets[3]);
    packets.resize(4);
    ScriptDump(port, packets);
    ReceiveBank();
    ExpectOldBank();   // the two packets that came are not in it
    EXPECT_TRUE(Shown(c.Shown));
    ExpectRejectionBefore(port, c.Rejects, c.Shown);
  }
}

TEST(Handshake, WhatAMessageMeans) {
  struct Case {
    const char* Name;
    Bytes In;
    bool Key;
    bool Failed, Wsd, Ack, Eod;
    const char* Shown;
    const char* Sent;
  };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // 90 bytes of a longer message, so its closing F7 is missing. Followed by silence this counts as
  // no response; followed by another message it counts as an incorrect one.
  Bytes cut = BuildDat(0, BulkDumpAddress, Bytes(200, 0x01));
  cut.resize(90);
  Bytes overlong = BuildDat(0, BulkDumpAddress, Bytes(300, 0x01));
  // A message can be valid and still set nothing: RQD and ERR leave all three flags false without
  // counting as a failure, and the caller has to notice that. Every failing row shows exactly one
  // message.
  const std::vector<Case> cases = {
      {"WSD", BuildWsd(0), false, false, true, false, false, nullptr, nullptr},
      {"WSD, short form", BuildShortWsd(0), false, false, true, false, false, nullptr, nullptr},
      {"RQD, short form, sets nothing", BuildShortRqd(0), false, false, false, false, false, nullptr, nullptr},
      {"ACK", BuildAck(0), false, false, false, true, false, nullptr, nullptr},
      {"EOD", BuildEod(0), false, false, false, false, true, nullptr, nullptr},
      {"RQD sets nothing", BuildRqd(0), false, false, false, false, false, nullptr, nullptr},
      {"ERR sets nothing", BuildErr(0), false, false, false, false, false, nullptr, nullptr},
      {"bytes before the message are dropped", join({{0x90, 0x3C, 0x40}, BuildAck(0)}), false, false, false, true,
       false, nullptr, nullptr},
      {"rejection", BuildRjc(0), false, true, false, false, false, "CANCEL Received !", nullptr},
      {"another maker", {0xF0, 0x43, 0x00, 0x14, 0x43, 0xF7}, false, true, false, false, false,
       "INCORRECT  Device !", nullptr},
      {"another unit", BuildAck(3), false, true, false, false, false, "INCORRECT  Channel !", "F0 41 03 14 4F F7"},
      {"a key", {}, true, true, false, false, false, "CANCELLED  By User !", nullptr},
      {"nothing comes", {}, false, true, false, false, false, "NO RESPONSE FROM TARGET !", nullptr},
      {"cut off", cut, false, true, false, false, false, "NO RESPONSE FROM TARGET !", nullptr},
      {"cut off by the next message", join({cut, BuildAck(0)}), false, true, false, false, false,
       "INCORRECT  Message !", nullptr},
      {"longer than the message buffer", overlong, false, true, false, false, false, "INCORRECT  Message !", nullptr},
      {"too short to hold unit and command", {0xF0, 0x41, 0xF7}, false, true, false, false, false,
       "INCORRECT  Message !", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptPort* port = StartWithScriptPort();
    InstallAndStart();
    // Emptied after the start, so that each message found in Sent later was sent by WaitHandshake.
    port->Sent.clear();
    port->Inject(c.In);
    // The key is already waiting when the wait begins. The check of the key buffer at the end
    // shows that the wait has also taken it out.
    if (c.Key) PushExtendedKey(ScanF2);
    WaitHandshake(HandshakeLimitMs);
    EXPECT_EQ(Handshake.HandshakeFailed, c.Failed);
    EXPECT_EQ(Handshake.GotWsd, c.Wsd);
    EXPECT_EQ(Handshake.GotAck, c.Ack);
    EXPECT_EQ(Handshake.GotEod, c.Eod);
    auto shown = TranscriptOf("msg");
    if (c.Shown) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], c.Shown);
    } else {
      EXPECT_TRUE(shown.empty());
    }
    if (c.Sent) {
      ASSERT_EQ(port->Sent.size(), 1u);
      EXPECT_EQ(Hex(port->Sent[0]), c.Sent);
      // The error (and its pause) comes before the rejection goes out.
      const std::string& t = TranscriptText();
      EXPECT_LT(t.find("msg INCORRECT  Channel !"), t.find(std::string("out ") + c.Sent));
    } else {
      // WaitHandshake sends no RJC for silence or a damaged message. The dump tests expect one
      // after the same errors, so there it comes from the transfer that gives up.
      EXPECT_TRUE(port->Sent.empty());
    }
    EXPECT_TRUE(KeyBufferEmpty());
  }
}

TEST(Handshake, WaitForTheUserHasNoBound) {
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  // The hook has no captures, so that AddPollHook and RemovePollHook can be given the same plain
  // function. What it needs therefore lies in static variables, set anew before the hook is added.
  static ScriptPort* late;
  late = port;
  static uint32_t at;
  at = NowMs() + 60000;
  auto hook = [] {
    if (at != 0 && NowMs() >= at) {
      // Zero marks the message as sent; otherwise each later poll would inject another WSD.
      at = 0;
      late->Inject(BuildWsd(0));
    }
  };
  AddPollHook(hook);
  // Without an argument the wait has no time limit. The WSD comes after 60 seconds and must still
  // be taken.
  WaitHandshake();
  RemovePollHook(hook);
  EXPECT_TRUE(Handshake.GotWsd);
  EXPECT_FALSE(Handshake.HandshakeFailed);
}

TEST(Handshake, BoundHoldsWhileOtherMidiKeepsComing) {
  // Channel pressure in running status, one byte a millisecond for 20 s, as
  // a key held on the D-50 sends it; no system-exclusive message among it.
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  static ScriptPort* chatty;
  chatty = port;
  static uint32_t until, last;
  until = NowMs() + 20000;
  last = NowMs();
  // D0 is the status byte and 40 its value. Each later 41 comes without a status byte and counts
  // as a further value of the same status.
  port->Inject({0xD0, 0x40});
  auto hook = [] {
    // The first condition holds the rate to one byte a millisecond, however often the hook is
    // polled. The second ends the stream after 20 seconds, so even a wait that began its limit
    // anew with each byte would come to an end, and the time check below would report it.
    if (NowMs() == last || NowMs() >= until) return;
    last = NowMs();
    chatty->Inject({0x41});
  };
  AddPollHook(hook);
  uint32_t start = NowMs();
  WaitHandshake(HandshakeLimitMs);
  RemovePollHook(hook);
  EXPECT_TRUE(Handshake.HandshakeFailed);
  EXPECT_TRUE(Shown("NO RESPONSE FROM TARGET !"));
  // The bound, then the error's beep and pause.
  EXPECT_LT(NowMs() - start, HandshakeLimitMs + 2500u);
}

TEST(BulkTail, FillFromWhereTheDumpStopped) {
  struct Case {
    const char* Name;
    int16_t Block, Position;
    int FirstFilled;   // bank offset of the first 0x80
  };
  // Blocks count from 1 and Position is the number of bytes used in the block, so the fill starts
  // at (Block - 1) * 448 + Position. Block 2 with 10 gives 458, and block 78 with 192 gives 34688,
  // the length of a dump. Block 0 stands for no data and fills from the start; a full block 78
  // leaves nothing to fill.
  const std::vector<Case> cases = {
      {"no data", 0, 0, 0},
      {"a complete dump", 78, 192, BulkDumpSize},
      {"block boundary", 3, 448, 3 * PatchSize},
      {"inside a block", 2, 10, PatchSize + 10},
      {"bank already full", 78, 448, BankSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithScriptPort();
    CurrentBankData().fill(0x55);
    FillBankTail(c.Block, c.Position);
    const Bank& bank = CurrentBankData();
    EXPECT_TRUE(std::all_of(bank.begin(), bank.begin() + c.FirstFilled, [](uint8_t b) { return b == 0x55; }));
    EXPECT_TRUE(std::all_of(bank.begin() + c.FirstFilled, bank.end(), [](uint8_t b) { return b == 0x80; }));
  }
}

TEST(BulkLoad, PacketsAndTheirAddresses) {
  struct Case {
    int16_t Packet;
    int16_t Size;
    const char* Address;
  };
  // Packet p starts 224 * p bytes after 02-00-00, counted in base 128. Packet 1 is at 224 = 128 +
  // 96, hence 01-60. Packet 74 is at 16576, past 128 * 128, so the first part goes up to 03.
  // Packet 154 holds what is left: 34688 - 154 * 224 = 192 bytes.
  const std::vector<Case> cases = {
      {0, 224, "02-00-00"}, {1, 224, "02-01-60"}, {73, 224, "02-7F-60"}, {74, 224, "03-01-40"},
      {153, 224, "04-0B-60"}, {154, 192, "04-0D-40"},
  };
  StartWithScriptPort();
  const Bytes data = Stream(BankSize);
  std::copy(data.begin(), data.end(), CurrentBankData().begin());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Packet);
    std::array<uint8_t, 3> address{};
    EXPECT_EQ(FillPacket(c.Packet, address), c.Size);
    EXPECT_EQ(AddressText(LinearOf(address[0], address[1], address[2])), c.Address);
    EXPECT_TRUE(std::equal(Msg.SendData.begin(), Msg.SendData.begin() + c.Size, data.begin() + 224 * c.Packet));
  }
}

TEST(BulkLoad, SendsTheBankIn155AcknowledgedPackets) {
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  const Bytes data = Stream(BankSize);
  std::copy(data.begin(), data.end(), CurrentBankData().begin());
  port->Answer = [port](const Bytes& m) {
    if (IsCommand(m, CmdDat) || IsCommand(m, CmdEod)) port->Inject(BuildAck(0));
  };
  // The request waits in the input before SendBank starts to listen for it. Sent is emptied
  // afterwards, so that its index 0 is the first data packet.
  port->Inject(BuildRqd(0));
  port->Sent.clear();
  SendBank();
  // 155 packets and the EOD. The ASSERT protects the loop below, which reads Sent by index.
  ASSERT_EQ(port->Sent.size(), 156u);
  Bytes received;
  for (int p = 0; p < 155; ++p) {
    SysexMessage m;
    ASSERT_EQ(ParseSysex(port->Sent[p], m), SysexError::None) << p;
    EXPECT_EQ(m.Command, CmdDat);
    EXPECT_EQ(m.Address, BulkDumpAddress + 224u * p);
    EXPECT_EQ(m.Data.size(), p < 154 ? 224u : 192u);
    received.insert(received.end(), m.Data.begin(), m.Data.end());
  }
  // Joined together, the packets give the first 34688 bytes of the bank; its last 256 are not
  // sent.
  EXPECT_TRUE(std::equal(received.begin(), received.end(), data.begin()));
  EXPECT_EQ(received.size(), static_cast<size_t>(BulkDumpSize));
  EXPECT_EQ(Hex(port->Sent.back()), "F0 41 00 14 45 F7");
  EXPECT_TRUE(Shown("SENDING TO TARGET  Please Stand By ...."));
  EXPECT_FALSE(Shown("No Acknowledge or Cancel"));
  EXPECT_TRUE(Shown("BULK LOAD COMPLETE  155 Packets Sent"));
}

// One ERR: the same DAT goes again and the load goes on to its end.
TEST(BulkLoad, ErrBringsTheSameDatAgain) {
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  const Bytes data = Stream(BankSize);
  std::copy(data.begin(), data.end(), CurrentBankData().begin());
  auto dats = std::make_shared<int>(0);
  port->Answer = [port, dats](const Bytes& m) {
    // The third DAT gets the ERR. Its repetition counts as the fourth and is acknowledged, so the
    // load sends 155 packets, one repetition and the EOD, 157 messages in all.
    if (IsCommand(m, CmdDat)) port->Inject(++*dats == 3 ? BuildErr(0) : BuildAck(0));
    if (IsCommand(m, CmdEod)) port->Inject(BuildAck(0));
  };
  port->Inject(BuildRqd(0));
  port->Sent.clear();
  SendBank();
  ASSERT_EQ(port->Sent.size(), 157u);
  EXPECT_EQ(port->Sent[2], port->Sent[3]);   // the third packet, twice
  EXPECT_EQ(CountOf(port, CmdRjc), 0u);
  EXPECT_TRUE(Shown("BULK LOAD COMPLETE  155 Packets Sent"));
  EXPECT_FALSE(Shown("No Acknowledge or Cancel"));
}

TEST(BulkLoad, AnswerOtherThanAckStopsIt) {
  struct Case {
    const char* Name;
    Bytes Answer;   // to the third DAT
    const char* Error;   // shown before "No Acknowledge or Cancel", if any
    bool Rejects;        // RJC to unit 0 first
  };
  const std::vector<Case> cases = {
      {"ERR every time", BuildErr(0), nullptr, true},
      {"rejection", BuildRjc(0), "CANCEL Received !", false},
      {"another unit", BuildAck(5), "INCORRECT  Channel !", false},   // RJC to unit 5 instead
      {"no answer", {}, "NO RESPONSE FROM TARGET !", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptPort* port = StartWithScriptPort();
    InstallAndStart();
    auto dats = std::make_shared<int>(0);
    port->Answer = [port, dats, answer = c.Answer](const Bytes& m) {
      if (!IsCommand(m, CmdDat)) return;
      // From the third DAT on each one gets the row's answer, so a packet sent again after ERR
      // meets the same ERR until the retries run out. An empty answer injects no bytes and amounts
      // to silence.
      port->Inject(++*dats >= 3 ? answer : BuildAck(0));
    };
    port->Inject(BuildRqd(0));
    SendBank();
    // An ERR brings the same packet again, HandshakeRetries times.
    EXPECT_EQ(*dats, 3 + (IsCommand(c.Answer, CmdErr) ? HandshakeRetries : 0));
    std::vector<std::string> expected;
    expected.push_back("SENDING TO TARGET  Please Stand By ....");
    if (c.Error) expected.push_back(c.Error);
    expected.push_back("No Acknowledge or Cancel");
    // The whole list is compared, so an extra line would fail too, such as the one that reports a
    // complete load.
    EXPECT_EQ(TranscriptOf("msg"), expected);
    EXPECT_FALSE(IsCommand(port->Sent.back(), CmdEod));
    // Repeated ERRs bring no error text of their own, so in that row the RJC has to come before
    // the closing line instead.
    ExpectRejectionBefore(port, c.Rejects, c.Error ? c.Error : "No Acknowledge or Cancel");
  }
}

}  // namespace
