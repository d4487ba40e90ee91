/*
 * Takes the D-50 system exclusive out of a Standard MIDI File and writes such files from a run of
 * messages. Reading walks the chunks, collects each track's messages with their absolute times,
 * sorts them into one sequence and joins the D-50 ones into a plain byte stream, which then goes
 * to ReadSyx. A damaged chunk or event ends the reading with a fault and a text that gives the
 * place. Writing goes the other way and can divide a message into packets, which the track reader
 * puts together again.
 */
#include "midi/smffile.h"

#include <algorithm>

#include "platform/midibytes.h"

namespace {

constexpr uint8_t MetaEvent = 0xFF, SysexEscape = 0xF7;
constexpr uint8_t RolandId = 0x41, D50ModelId = 0x14;
constexpr size_t HeaderChunkSize = 6;

// The bytes are widened before the shift, since a first byte of 0x80 or more would not fit a
// signed int when shifted by 24.
uint32_t Big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// A system-exclusive message with the time it plays at, for the merge of
// the tracks of a type 1 file.
struct TimedMessage {
  // The sum of all times since the track's start; 64 bits, because a single step can already be as
  // large as 0x0FFFFFFF.
  uint64_t Tick = 0;
  int Track = 0;
  std::vector<uint8_t> Bytes;
};

// Reads the events of one track chunk; false with `error` on a damaged one.
struct TrackReader {
  std::span<const uint8_t> Data;
  size_t Pos = 0;
  size_t Base = 0;   // offset of the chunk's data in the file, for messages
  int Track = 0;

  // Each byte gives seven bits, the highest group first, and a clear top bit ends the number: 0x81
  // 0x48 is 1 * 128 + 72 = 200. False when the data end first or the fourth byte still has its top
  // bit set.
  bool Number(uint32_t& value) {   // a variable-length quantity: at most 4 bytes
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (Pos >= Data.size()) return false;
      const uint8_t b = Data[Pos++];
      value = (value << 7) | (b & 0x7F);
      if (b < 0x80) return true;
    }
    return false;
  }
};

std::string At(const TrackReader& r, size_t pos) {
  return "track " + std::to_string(r.Track) + " at byte offset " + std::to_string(r.Base + pos) + ": ";
}

// Appends the track's complete system-exclusive messages to `out`. On false, `out` may already
// hold messages from before the damage, so the caller must give up the whole result.
bool ReadTrack(TrackReader& r, std::vector<TimedMessage>& out, SyxFault& fault, std::string& error) {
  uint64_t tick = 0;
  uint8_t running = 0;
  bool pending = false;   // an F0 event whose F7 comes in later F7 events
  TimedMessage current;
  while (r.Pos < r.Data.size()) {
    // Kept so that an error names the start of the event, not the byte where reading stopped.
    const size_t eventAt = r.Pos;
    uint32_t delta = 0;
    if (!r.Number(delta)) {
      fault = SyxFault::CutOff;
      error = At(r, eventAt) + "the track ends inside an event's time";
      return false;
    }
    tick += delta;
    if (r.Pos >= r.Data.size()) {
      fault = SyxFault::CutOff;
      error = At(r, eventAt) + "the track ends after an event's time";
      return false;
    }
    // Looked at without moving on: in running status this byte is already the first data byte.
    const uint8_t status = r.Data[r.Pos];
    if (status == MetaEvent || status == SysexStart || status == SysexEscape) {
      ++r.Pos;
      if (status == MetaEvent) {
        if (r.Pos >= r.Data.size()) {
          fault = SyxFault::CutOff;
          error = At(r, eventAt) + "the track ends inside a meta event";
          return false;
        }
        ++r.Pos;   // the meta event's type
      }
      uint32_t length = 0;
      // Compared with what is left of the track, so that the subspan below stays inside it.
      if (!r.Number(length) || length > r.Data.size() - r.Pos) {
        fault = SyxFault::CutOff;
        error = At(r, eventAt) + "an event longer than what is left of its track";
        return false;
      }
      const auto body = r.Data.subspan(r.Pos, length);
      r.Pos += length;
      running = 0;   // system and meta events cancel running status
      if (status == MetaEvent) continue;   // tempo, names, end of track: no data for us
      if (status == SysexStart) {
        if (pending) {
          fault = SyxFault::CutOff;
          error = At(r, eventAt) + "a system exclusive begins before the one before it ended (no F7)";
          return false;
        }
        // The F0 is the event's status and not counted in its length, so it is put in front here.
        // The message keeps the time of this first packet, however late the others come.
        current = TimedMessage{tick, r.Track, {SysexStart}};
        current.Bytes.insert(current.Bytes.end(), body.begin(), body.end());
        pending = true;
      } else if (pending) {   // the next packet of a divided message
        // The F7 that opens the packet is the event's status, not data, and is left out.
        current.Bytes.insert(current.Bytes.end(), body.begin(), body.end());
      } else {
        // An escape: bytes sent as they stand. A whole message sent this
        // way is taken; anything else (real-time bytes, ...) is no D-50 data.
        if (!body.empty() && body.front() == SysexStart && body.back() == SysexEnd)
          out.push_back(TimedMessage{tick, r.Track, {body.begin(), body.end()}});
        continue;
      }
      // Only an F7 as the packet's last byte completes the message. Until then it stays pending,
      // also across meta events and channel messages.
      if (!current.Bytes.empty() && current.Bytes.back() == SysexEnd) {
        out.push_back(std::move(current));
        current = TimedMessage{};
        pending = false;
      }
      continue;
    }
    // A channel message, with its status or in running status.
    uint8_t channelStatus = status;
    // Pos stays where it is here, so the byte is counted among the data bytes skipped below. After
    // 90 3C 40, an event of just 3C 00 is another 90 message.
    if (status < 0x80) {
      if (running == 0) {
        fault = SyxFault::BadMessage;
        error = At(r, eventAt) + "a data byte without a status";
        return false;
      }
      channelStatus = running;
    } else if (status >= 0xF0) {
      fault = SyxFault::BadMessage;
      error = At(r, eventAt) + "status byte " + HexBytes(std::span<const uint8_t>(&r.Data[r.Pos], 1)) +
              " does not belong in a MIDI file";
      return false;
    } else {
      ++r.Pos;
      running = status;
    }
    const uint8_t kind = channelStatus & 0xF0;
    // Program change and channel pressure carry one data byte, the other channel messages two.
    const size_t dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    if (dataBytes > r.Data.size() - r.Pos) {
      fault = SyxFault::CutOff;
      error = At(r, eventAt) + "the track ends inside a channel message";
      return false;
    }
    r.Pos += dataBytes;
  }
  if (pending) {
    fault = SyxFault::CutOff;
    error = At(r, r.Data.size()) + "the track ends inside a system exclusive (no F7)";
    return false;
  }
  return true;
}

}  // namespace

bool LooksLikeSmf(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 'M' && bytes[1] == 'T' && bytes[2] == 'h' && bytes[3] == 'd';
}

bool ExtractSmfSysex(std::span<const uint8_t> bytes, std::vector<uint8_t>& syx, SmfSysex& info,
                     SyxFault& fault, std::string& error) {
  syx.clear();
  info = SmfSysex{};
  fault = SyxFault::None;
  if (!LooksLikeSmf(bytes)) {
    fault = bytes.empty() ? SyxFault::Empty : SyxFault::NotSysex;
    error = "not a Standard MIDI File (no MThd header)";
    return false;
  }
  // The order matters: the first test makes sure that the size field can be read and that size() -
  // 8 does not wrap.
  if (bytes.size() < 8 + HeaderChunkSize || Big32(&bytes[4]) < HeaderChunkSize ||
      Big32(&bytes[4]) > bytes.size() - 8) {
    fault = SyxFault::CutOff;
    error = "the MIDI file's header is cut off";
    return false;
  }
  const uint32_t headerSize = Big32(&bytes[4]);
  info.Format = Big16(&bytes[8]);
  if (info.Format > 1) {
    fault = SyxFault::BadMessage;
    error = "a MIDI file of type " + std::to_string(info.Format) + " (only types 0 and 1 are read)";
    return false;
  }
  std::vector<TimedMessage> messages;
  // The header's own size counts, so a header longer than six bytes is passed over whole.
  size_t pos = 8 + headerSize;
  int track = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 8) {
      fault = SyxFault::CutOff;
      error = "byte offset " + std::to_string(pos) + ": a chunk header cut off at the end of the file";
      return false;
    }
    const uint32_t size = Big32(&bytes[pos + 4]);
    // At least 8 bytes are left at this point, so the subtraction cannot wrap.
    if (size > bytes.size() - pos - 8) {
      fault = SyxFault::CutOff;
      error = "byte offset " + std::to_string(pos) + ": a chunk of " + std::to_string(size) +
              " bytes cut off at the end of the file";
      return false;
    }
    const bool isTrack = bytes[pos] == 'M' && bytes[pos + 1] == 'T' && bytes[pos + 2] == 'r' && bytes[pos + 3] == 'k';
    if (isTrack) {   // other chunk kinds are skipped, as the format asks
      ++track;
      TrackReader reader{bytes.subspan(pos + 8, size), 0, pos + 8, track};
      if (!ReadTrack(reader, messages, fault, error)) return false;
    }
    pos += 8 + size;
  }
  info.Tracks = track;
  if (track == 0) {
    fault = SyxFault::NoData;
    error = "a MIDI file without tracks";
    return false;
  }
  // The tracks of a type 1 file play together: their messages in time order,
  // those at the same time in track order.
  std::stable_sort(messages.begin(), messages.end(),
                   [](const TimedMessage& a, const TimedMessage& b) { return a.Tick < b.Tick; });
  for (const TimedMessage& m : messages) {
    // Byte 2, the unit, is not compared: messages for any unit are taken.
    const bool d50 = m.Bytes.size() >= 5 && m.Bytes[1] == RolandId && m.Bytes[3] == D50ModelId;
    if (!d50) {
      ++info.OtherMessages;
      continue;
    }
    ++info.Messages;
    syx.insert(syx.end(), m.Bytes.begin(), m.Bytes.end());
  }
  if (info.Messages == 0) {
    fault = SyxFault::NoData;
    error = "no D-50 system exclusive in the MIDI file (" + std::to_string(info.OtherMessages) +
            " other system-exclusive messages)";
    return false;
  }
  return true;
}

bool ReadSmf(std::span<const uint8_t> bytes, SyxImage& out, SmfSysex& info, std::string& error) {
  out = SyxImage{};
  std::vector<uint8_t> syx;
  SyxFault fault = SyxFault::None;
  if (!ExtractSmfSysex(bytes, syx, info, fault, error)) {
    out.Fault = fault;
    return false;
  }
  if (!ReadSyx(syx, out, error)) {
    error = "in its D-50 system exclusive: " + error;
    return false;
  }
  return true;
}

namespace {
// Collects groups of seven bits from the low end and writes them in reverse, each but the last
// with its top bit set: 200 gives the groups 0x48 and 0x01, written as 81 48. Zero still gives one
// byte. Five groups hold any 32-bit value, but Number reads back only up to four.
void PutNumber(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}
void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutChunk(std::vector<uint8_t>& out, const char* kind, const std::vector<uint8_t>& body) {
  out.insert(out.end(), kind, kind + 4);
  PutBig(out, static_cast<uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
}
constexpr uint8_t EndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
constexpr uint8_t Tempo120[] = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
constexpr uint16_t TicksPerQuarter = 96;
}  // namespace

// Format 0 puts the tempo and the messages into one track; any other value gives type 1, with a
// tempo track before the data track. `packet` is the most data bytes in one event, 0 for undivided
// messages. Each message in `syx` must begin with F0, because its first byte is replaced by the
// event's status unseen.
void BuildSmf(std::span<const uint8_t> syx, int format, size_t packet, std::vector<uint8_t>& out) {
  out.clear();
  std::vector<uint8_t> track;
  if (format == 0) track.assign(std::begin(Tempo120), std::end(Tempo120));
  size_t pos = 0;
  bool first = true;
  while (pos < syx.size()) {
    size_t end = pos + 1;
    while (end < syx.size() && syx[end] != SysexEnd) ++end;
    // The smaller bound covers a last message without an F7, which is written as it stands.
    const size_t size = std::min(end + 1, syx.size()) - pos;   // F0 ... F7
    size_t sent = 1;                                            // the F0 is the event's status
    bool head = true;
    while (sent < size) {
      // With packets of 128, a 138-byte message has 137 bytes after its F0 and becomes an F0 event
      // of 128 and an F7 event of 9.
      const size_t n = packet > 0 ? std::min(packet, size - sent) : size - sent;
      // At 96 ticks a quarter and 120 quarters a minute a tick is about 5.2 ms: a new message
      // comes some 52 ms after the event before it, a further packet one tick after. The very
      // first event starts at 0.
      PutNumber(track, first ? 0 : (head ? 10 : 1));
      track.push_back(head ? SysexStart : SysexEscape);
      PutNumber(track, static_cast<uint32_t>(n));
      track.insert(track.end(), syx.begin() + static_cast<long>(pos + sent),
                   syx.begin() + static_cast<long>(pos + sent + n));
      sent += n;
      head = false;
      first = false;
    }
    pos += size;
  }
  track.insert(track.end(), std::begin(EndOfTrack), std::end(EndOfTrack));
  std::vector<uint8_t> header;
  PutBig(header, format == 0 ? 0 : 1, 2);
  PutBig(header, format == 0 ? 1 : 2, 2);
  PutBig(header, TicksPerQuarter, 2);
  PutChunk(out, "MThd", header);
  if (format != 0) {
    std::vector<uint8_t> tempo(std::begin(Tempo120), std::end(Tempo120));
    tempo.insert(tempo.end(), std::begin(EndOfTrack), std::end(EndOfTrack));
    PutChunk(out, "MTrk", tempo);
  }
  // The data track comes last in both formats, matching the track count in the header: 1 for
  // format 0, otherwise 2.
  PutChunk(out, "MTrk", track);
}
