#include "platform/mpu401.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/clock.h"
#include "platform/midibytes.h"
#include "platform/midiport.h"
#include "platform/ports.h"

namespace {

// Guards Mpu401: the main flow writes commands and data, MIDI input arrives
// on the port's thread, and the interrupt handler reads 0x330 on either.
// Never held while a port is called or an interrupt is delivered.
std::mutex ModelLock;

// Room of the interface's transmit buffer when wire timing is on: the host
// may run this far ahead of the wire before the status says "not ready".
constexpr uint64_t TxBufferUs = 16 * MpuWireByteUs;

bool PortLost() {
  MidiPort* port = CurrentMidiPort();
  return port != nullptr && port->Lost();
}

bool Answering() { return Mpu401.Installed && !PortLost(); }

bool ByteDue(uint64_t now) { return !Mpu401.ToHost.empty() && Mpu401.ToHost.front().DueUs <= now; }

// A MIDI byte for the host, no earlier than the line could have brought it.
void QueueMidiByte(uint8_t byte, uint64_t now) {
  if (Mpu401.ToHost.size() >= MpuHostQueueLimit) {
    ++Mpu401.HostOverflow;
    return;
  }
  uint64_t due = std::max(now, Mpu401.HostFreeUs);
  Mpu401.HostFreeUs = due + Mpu401.HostByteUs;
  Mpu401.ToHost.push_back({byte, due});
}

// The interface's own bytes (acknowledge, system mark) take no wire time but
// keep their place behind the bytes already waiting.
void QueueOwnByte(uint8_t byte, uint64_t now) {
  if (Mpu401.ToHost.size() >= MpuHostQueueLimit) {
    ++Mpu401.HostOverflow;
    return;
  }
  uint64_t due = now;
  if (!Mpu401.ToHost.empty()) due = std::max(due, Mpu401.ToHost.back().DueUs);
  Mpu401.ToHost.push_back({byte, due});
}

void LogLine(const char* kind, const std::vector<uint8_t>& bytes, const std::string& note = "") {
  Mpu401.PendingLines.emplace_back(kind, note.empty() ? HexBytes(bytes) : HexBytes(bytes) + "  (" + note + ")");
}

std::string Hex2(uint8_t b) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  return {Digits[b >> 4], Digits[b & 0x0F]};
}

// A system exclusive with no byte for MpuInGiveUpUs is given up now, not
// when the next message comes. Under ModelLock.
void GiveUpSilentSysex(uint64_t now) {
  Mpu401State& m = Mpu401;
  if (!m.InSysex || now < m.InLastUs + MpuInGiveUpUs) return;
  m.InSysex = false;
  LogLine("in", m.InLog, "given up: no byte for " + std::to_string(MpuInGiveUpUs / 1000) + " ms, no F7");
}

// Hands complete messages to the port and writes the traffic lines. Main flow only.
void FlushLines() {
  std::vector<std::pair<std::string, std::string>> lines;
  {
    std::lock_guard<std::mutex> guard(ModelLock);
    lines.swap(Mpu401.PendingLines);
  }
  for (auto& [kind, text] : lines) MidiTrafficLine(kind, text);
}

void SendToPort(const std::vector<uint8_t>& message) {
  MidiPort* port = CurrentMidiPort();
  if (port != nullptr && !port->Lost()) port->Send(message.data(), message.size());
}

// Messages whose last byte has left the wire. Main flow only.
void SendDueMessages() {
  for (;;) {
    std::vector<uint8_t> message;
    {
      std::lock_guard<std::mutex> guard(ModelLock);
      if (Mpu401.TxQueue.empty() || Mpu401.TxQueue.front().DueUs > MpuModelNowUs()) break;
      message = std::move(Mpu401.TxQueue.front().Bytes);
      Mpu401.TxQueue.pop_front();
    }
    FlushLines();
    MidiTrafficLine("out", HexBytes(message));
    SendToPort(message);
  }
}

// One byte from MIDI in. `echo` collects messages for MIDI thru.
void ReceiveByte(uint8_t b, uint64_t now, std::vector<std::vector<uint8_t>>& echo) {
  Mpu401State& m = Mpu401;
  if (b >= 0xF8) return;   // real time (clock, active sensing, ...): not for the host
  GiveUpSilentSysex(now);
  if (m.InSysex) {
    if (b < 0x80 || b == SysexEnd) {
      m.InLastUs = now;
      if (m.InSysexToHost) QueueMidiByte(b, now);
      if (m.InLog.size() < MpuLogLimit) m.InLog.push_back(b);
      if (b == SysexEnd) {
        m.InSysex = false;
        ++m.MessagesIn;
        LogLine("in", m.InLog);
      }
      return;
    }
    // Another status byte cut the message off; what arrived is logged as it was.
    m.InSysex = false;
    LogLine("in", m.InLog, "given up: cut off by " + Hex2(b) + ", no F7");
  }
  if (b == SysexStart) {
    m.InSysex = true;
    m.InLastUs = now;
    m.InSysexToHost = m.ExclusiveToHost;
    m.InStatus = 0;
    m.InMessage.clear();
    m.InLog.assign(1, b);
    if (m.InSysexToHost) {
      QueueOwnByte(MpuSystemMark, std::max(now, m.HostFreeUs));
      QueueMidiByte(b, now);
    }
    return;
  }
  if (b == SysexEnd) return;   // an end with no start
  if (b > SysexStart) {        // system common: neither passed on nor echoed
    m.InStatus = 0;
    m.InMessage.clear();
    int length = MidiMessageLength(b);
    m.InSkip = static_cast<uint8_t>(length > 0 ? length - 1 : 0);
    return;
  }
  if (b >= 0x80) {
    m.InStatus = b;
    m.InStatusSent = true;
    m.InSkip = 0;
    m.InMessage.assign(1, b);
    return;
  }
  if (m.InSkip > 0) {
    --m.InSkip;
    return;
  }
  if (m.InStatus == 0) return;   // data with no status: dropped
  if (m.InMessage.empty()) {
    m.InMessage.assign(1, m.InStatus);
    m.InStatusSent = false;
  }
  m.InMessage.push_back(b);
  if (static_cast<int>(m.InMessage.size()) < MidiMessageLength(m.InStatus)) return;
  ++m.MessagesIn;
  LogLine("in", m.InMessage);
  if (m.DataInStop) {
    for (size_t i = m.InStatusSent ? 0 : 1; i < m.InMessage.size(); ++i) QueueMidiByte(m.InMessage[i], now);
  }
  if (m.Thru) echo.push_back(m.InMessage);
  m.InMessage.clear();
  m.InStatusSent = false;
}

// A byte written to 0x330 while a message is being collected. Returns a
// complete message to hand on at once (no wire timing).
bool CollectOutgoing(uint8_t b, std::vector<uint8_t>& complete) {
  Mpu401State& m = Mpu401;
  if (m.WantToSend == 0) {
    ++m.StrayData;
    return false;
  }
  uint64_t now = MpuModelNowUs();
  if (m.TxByteUs != 0) m.TxFreeUs = std::max(m.TxFreeUs, now) + m.TxByteUs;
  if (m.Outgoing.empty() && b < 0x80) {
    // A channel message in running status continues the last one sent.
    if (m.WantToSend != MpuCmdWantToSend || m.OutRunningStatus == 0) {
      ++m.StrayData;
      return false;
    }
    m.Outgoing.push_back(m.OutRunningStatus);
  }
  m.Outgoing.push_back(b);
  if (m.Outgoing.size() > MpuOutMessageLimit) {
    ++m.OverlongOut;
    m.Outgoing.clear();
    m.WantToSend = 0;
    return false;
  }
  uint8_t status = m.Outgoing[0];
  bool done;
  if (status == SysexStart) {
    done = (b == SysexEnd && m.Outgoing.size() > 1);
  } else {
    int length = MidiMessageLength(status);
    done = static_cast<int>(m.Outgoing.size()) >= std::max(length, 1);
    if (status < SysexStart) m.OutRunningStatus = status;
  }
  if (!done) return false;
  m.WantToSend = 0;
  ++m.MessagesOut;
  if (m.TxByteUs != 0) {
    m.TxQueue.push_back({std::move(m.Outgoing), m.TxFreeUs});
    m.Outgoing.clear();
    return false;
  }
  complete = std::move(m.Outgoing);
  m.Outgoing.clear();
  return true;
}

void Command(uint8_t c) {
  Mpu401State& m = Mpu401;
  // A command in the middle of a message abandons it.
  m.WantToSend = 0;
  m.Outgoing.clear();
  uint64_t now = MpuModelNowUs();
  switch (c) {
    case MpuCmdReset:
      m.ToHost.clear();
      m.Thru = true;
      m.DataInStop = false;
      m.ExclusiveToHost = false;
      m.OutRunningStatus = 0;
      m.HostFreeUs = 0;
      m.InSysexToHost = false;
      break;
    case MpuCmdThruOff: m.Thru = false; break;
    case MpuCmdThruOn: m.Thru = true; break;
    case MpuCmdDataInStop: m.DataInStop = true; break;
    case MpuCmdDataInStop - 1: m.DataInStop = false; break;               // 0x8A
    case MpuCmdExclusiveToHost: m.ExclusiveToHost = true; break;
    case MpuCmdExclusiveToHost - 1: m.ExclusiveToHost = false; break;     // 0x96
    case MpuCmdWantToSendSystem: m.WantToSend = MpuCmdWantToSendSystem; break;
    default:
      // 0xD0..0xD7: want to send data on one of the tracks; the rest (0x33,
      // clock source, real-time affection, ...) change nothing modelled here.
      if (c >= MpuCmdWantToSend && c <= MpuCmdWantToSend + 7) m.WantToSend = MpuCmdWantToSend;
      break;
  }
  if (!m.NeverAcknowledges) QueueOwnByte(MpuAck, now);
}

}  // namespace

uint64_t MpuModelNowUs() {
  MidiPort* port = CurrentMidiPort();
  if (port != nullptr && port->MachineClocked()) return static_cast<uint64_t>(NowMs()) * 1000;
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

void MpuModelReset(bool installed) {
  std::lock_guard<std::mutex> guard(ModelLock);
  Mpu401 = Mpu401State{};
  Mpu401.Installed = installed;
}

uint8_t MpuModelRead(uint16_t port) {
  std::lock_guard<std::mutex> guard(ModelLock);
  if (!Answering()) return 0xFF;   // nothing on the bus
  uint64_t now = MpuModelNowUs();
  if (port == MpuStatusPort) {
    uint8_t status = 0;
    // Busy while the host is more than the buffer ahead of the wire, and
    // while a complete message is still on it (it leaves at its due time).
    if (Mpu401.TxByteUs != 0 && (Mpu401.TxFreeUs > now + TxBufferUs || !Mpu401.TxQueue.empty()))
      status |= MpuStatusNotReady;
    if (!ByteDue(now)) status |= MpuStatusNoData;
    return status;
  }
  if (ByteDue(now)) {
    Mpu401.DataLatch = Mpu401.ToHost.front().Byte;
    Mpu401.ToHost.pop_front();
  }
  return Mpu401.DataLatch;
}

void MpuModelWrite(uint16_t port, uint8_t value) {
  std::vector<uint8_t> complete;
  bool send = false;
  {
    std::lock_guard<std::mutex> guard(ModelLock);
    if (!Answering()) return;
    if (port == MpuStatusPort) {
      Command(value);
    } else {
      send = CollectOutgoing(value, complete);
    }
  }
  if (send) {
    FlushLines();
    MidiTrafficLine("out", HexBytes(complete));
    SendToPort(complete);
  }
  if (port == MpuStatusPort) DeliverInterrupts();   // the acknowledge comes straight back
}

bool MpuModelIrqRaised() {
  std::lock_guard<std::mutex> guard(ModelLock);
  return Answering() && !Mpu401.NeverInterrupts && ByteDue(MpuModelNowUs());
}

void MpuModelReceive(const uint8_t* bytes, size_t count) {
  std::vector<std::vector<uint8_t>> echo;
  {
    std::lock_guard<std::mutex> guard(ModelLock);
    if (!Answering()) return;
    uint64_t now = MpuModelNowUs();
    for (size_t i = 0; i < count; ++i) ReceiveByte(bytes[i], now, echo);
    for (auto& message : echo) LogLine("out", message);
  }
  for (auto& message : echo) SendToPort(message);
  DeliverInterrupts();
  WakeMainFlow();
}

void MpuModelPoll() {
  if (MidiPort* port = CurrentMidiPort()) port->Poll();
  {
    std::lock_guard<std::mutex> guard(ModelLock);
    GiveUpSilentSysex(MpuModelNowUs());
  }
  SendDueMessages();
  FlushLines();
  DeliverInterrupts();
}

bool MpuModelNextDueUs(bool hostCanTake, uint64_t& inUs) {
  std::lock_guard<std::mutex> guard(ModelLock);
  if (!Answering()) return false;
  const uint64_t now = MpuModelNowUs();
  uint64_t due = UINT64_MAX;
  if (hostCanTake && !Mpu401.NeverInterrupts && !Mpu401.ToHost.empty()) due = Mpu401.ToHost.front().DueUs;
  if (!Mpu401.TxQueue.empty()) due = std::min(due, Mpu401.TxQueue.front().DueUs);
  if (Mpu401.TxByteUs != 0 && Mpu401.TxFreeUs > now + TxBufferUs) due = std::min(due, Mpu401.TxFreeUs - TxBufferUs);
  if (due == UINT64_MAX) return false;
  inUs = due > now ? due - now : 0;
  return true;
}
