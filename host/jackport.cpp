// A JACK MIDI port of our own on libjack: one client with one MIDI input and
// one MIDI output port, for a chosen pair of the server's ports and for the
// virtual port of d50sim --port.
//
// JACK runs a client's process callback every period, so the callback here
// only moves bytes: each input event into a lock-free ring (its length
// first, then its bytes), and output bytes from a second ring into the
// output port's buffer. It never allocates, locks or logs, and it wakes
// nobody unless input arrived. A reader thread of the port sleeps until
// then, hands the bytes on to the receiver (the interface's byte stream, as
// they come: a message cut before its F7 is passed on at once) and wakes
// the main flow. Send puts a message into the output ring; a message larger
// than a period's buffer goes out in pieces over the next periods, in order.
#include "host/midihost.h"

#ifdef HAVE_JACK
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/mpu401.h"

namespace {

constexpr size_t InputRingBytes = 256 * 1024;    // far more than a period brings, even a whole bank at once
constexpr size_t OutputRingBytes = 64 * 1024;    // a whole bulk dump's messages at once
constexpr uint32_t SendStallMs = 2000;           // a server that takes no output for this long is gone
constexpr uint32_t PresenceCheckMs = 1000;       // how often Poll looks whether the far ports are still there
using LengthWord = uint32_t;                     // each message in a ring: its length, then its bytes

void QuietJack(const char*) {}

// The reason a client could not be opened, from libjack's status bits.
std::string WhyNoClient(jack_status_t status) {
  if (status & JackServerFailed) return NoJackServerReason();
  if (status & JackNameNotUnique) return "the JACK client name is taken";
  if (status & JackVersionError) return "the JACK server speaks another protocol version";
  if (status & JackShmFailure) return "JACK's shared memory is not available";
  return "the JACK server refused the client";
}

void Due(timespec& until, uint32_t ms) {
  ::clock_gettime(CLOCK_REALTIME, &until);   // sem_timedwait's clock
  until.tv_sec += ms / 1000;
  until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_nsec -= 1000000000L;
    ++until.tv_sec;
  }
}

struct JackMidiPort final : MidiPort {
  jack_client_t* Client = nullptr;
  jack_port_t* In = nullptr;
  jack_port_t* Out = nullptr;
  jack_ringbuffer_t* InRing = nullptr;    // process callback -> reader thread
  jack_ringbuffer_t* OutRing = nullptr;   // Send -> process callback
  std::string FarInput, FarOutput;        // the server's ports connected to (empty for a virtual port)

  // Hand-overs between the threads: semaphores, which the process callback
  // may post without taking a lock.
  sem_t InputReady{};                     // input in the ring, the server gone, or Close
  sem_t SpaceFreed{};                     // the callback took output while Send waited for room
  bool SemaphoresMade = false;
  std::atomic<bool> SendWaiting{false};
  std::atomic<bool> Stopping{false};
  std::atomic<uint64_t> InputLost{0};     // bytes of input that found no room in the ring
  std::atomic<bool> ServerGone{false};

  // The process callback's own: what is left of the message it is putting
  // out, and whether a piece of it has gone.
  size_t OutLeft = 0;
  bool OutStarted = false;

  std::thread Reader;
  std::mutex SendLock;
  InputSignal Arrived;
  RealTimePace Pace;
  std::chrono::steady_clock::time_point LastCheck = std::chrono::steady_clock::now();

  ~JackMidiPort() override { Close(); }

  // --- JACK's process thread: bytes only --------------------------------

  static int OnProcess(jack_nframes_t frames, void* user) {
    auto* self = static_cast<JackMidiPort*>(user);
    self->TakeInput(frames);
    self->PutOutput(frames);
    return 0;
  }

  void TakeInput(jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(In, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
      const LengthWord length = static_cast<LengthWord>(event.size);
      if (jack_ringbuffer_write_space(InRing) < sizeof length + event.size) {
        InputLost.fetch_add(event.size, std::memory_order_relaxed);
        any = true;   // the reader says so
        continue;
      }
      jack_ringbuffer_write(InRing, reinterpret_cast<const char*>(&length), sizeof length);
      jack_ringbuffer_write(InRing, reinterpret_cast<const char*>(event.buffer), event.size);
      any = true;
    }
    if (any) sem_post(&InputReady);
  }

  void PutOutput(jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(Out, frames);
    jack_midi_clear_buffer(buffer);
    const size_t periodRoom = jack_midi_max_event_size(buffer);   // what an empty period carries
    bool took = false;
    for (;;) {
      if (OutLeft == 0) {
        LengthWord length = 0;
        if (jack_ringbuffer_read_space(OutRing) < sizeof length) break;
        jack_ringbuffer_read(OutRing, reinterpret_cast<char*>(&length), sizeof length);
        OutLeft = length;
        OutStarted = false;
        took = true;
        continue;
      }
      // As much of the message as is in the ring and fits into this
      // period's buffer; the rest goes in the next periods. A message that
      // an empty period carries is never cut: it waits for the next one.
      const size_t n = std::min({OutLeft, jack_ringbuffer_read_space(OutRing), jack_midi_max_event_size(buffer)});
      if (n == 0 || (!OutStarted && n < OutLeft && OutLeft <= periodRoom)) break;
      jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, n);
      if (event == nullptr) break;
      jack_ringbuffer_read(OutRing, reinterpret_cast<char*>(event), n);
      OutLeft -= n;
      OutStarted = true;
      took = true;
    }
    if (took && SendWaiting.exchange(false, std::memory_order_acq_rel)) sem_post(&SpaceFreed);
  }

  // The server went away (it ended, or dropped this client). A JACK
  // thread: only flags and a post.
  static void OnShutdown(void* user) {
    auto* self = static_cast<JackMidiPort*>(user);
    self->ServerGone.store(true, std::memory_order_release);
    self->MarkLost();
    sem_post(&self->InputReady);
    sem_post(&self->SpaceFreed);
  }

  // Names the threads libjack starts for the client (its process thread
  // among them) for whoever looks at the threads; each runs this once, first.
  static void OnThreadStart(void*) { pthread_setname_np(pthread_self(), "jack client"); }

  // --- The reader thread --------------------------------------------------

  void ReadLoop() {
    std::vector<uint8_t> message;
    uint64_t lostSaid = 0;
    while (!Stopping.load(std::memory_order_acquire)) {
      while (sem_wait(&InputReady) != 0 && errno == EINTR) {
      }
      if (Stopping.load(std::memory_order_acquire)) break;
      bool delivered = false;
      for (;;) {
        LengthWord length = 0;
        const size_t ready = jack_ringbuffer_read_space(InRing);
        if (ready < sizeof length) break;
        jack_ringbuffer_peek(InRing, reinterpret_cast<char*>(&length), sizeof length);
        if (ready < sizeof length + length) break;   // its bytes come with the next post
        jack_ringbuffer_read_advance(InRing, sizeof length);
        message.resize(length);
        jack_ringbuffer_read(InRing, reinterpret_cast<char*>(message.data()), length);
        // MIDI clock, time code and active sensing are not the D-50's business.
        const uint8_t first = message[0];
        if (first == 0xF8 || first == 0xFE || first == 0xF1) continue;
        Deliver(message.data(), message.size());
        delivered = true;
      }
      if (const uint64_t lost = InputLost.load(std::memory_order_relaxed); lost != lostSaid) {
        std::fprintf(stderr, "%s: JACK MIDI input: %llu bytes lost (no room to keep them)\n",
                     program_invocation_short_name, static_cast<unsigned long long>(lost - lostSaid));
        lostSaid = lost;
      }
      if (delivered || Lost()) {
        Arrived.Notify();
        WakeMainFlow();
      }
    }
  }

  // --- The main flow ---------------------------------------------------------

  // Waits until the process callback took output (or the server is gone);
  // false when nothing was taken for SendStallMs.
  bool WaitForRoom(size_t wanted) {
    timespec until{};
    Due(until, SendStallMs);
    while (jack_ringbuffer_write_space(OutRing) < wanted) {
      if (Lost()) return false;
      SendWaiting.store(true, std::memory_order_release);
      if (jack_ringbuffer_write_space(OutRing) >= wanted) break;
      if (sem_timedwait(&SpaceFreed, &until) == 0) {
        Due(until, SendStallMs);   // the callback took some: the time limit starts again
      } else if (errno == ETIMEDOUT) {
        SendWaiting.store(false, std::memory_order_release);
        return jack_ringbuffer_write_space(OutRing) >= wanted;
      }
    }
    SendWaiting.store(false, std::memory_order_release);
    return true;
  }

  // The message goes into the output ring whole when there is room; a
  // full ring (the server taking output slower than it is sent) makes Send
  // wait for the periods to take it. A server that takes nothing for
  // SendStallMs is given up: the port counts as lost, so the interface
  // stops answering and the program says so, and nothing is dropped quietly.
  bool Send(const uint8_t* bytes, size_t count) override {
    std::lock_guard<std::mutex> guard(SendLock);
    if (Lost() || OutRing == nullptr) return false;
    if (count == 0) return true;
    const LengthWord length = static_cast<LengthWord>(count);
    if (!WaitForRoom(sizeof length + std::min(count, OutputRingBytes / 2))) return GiveUpSending();
    jack_ringbuffer_write(OutRing, reinterpret_cast<const char*>(&length), sizeof length);
    size_t done = 0;
    while (done < count) {
      // Longer than the ring: the rest follows as the callback takes it.
      const size_t n = std::min(count - done, jack_ringbuffer_write_space(OutRing));
      if (n == 0) {
        if (!WaitForRoom(1)) return GiveUpSending();
        continue;
      }
      jack_ringbuffer_write(OutRing, reinterpret_cast<const char*>(bytes + done), n);
      done += n;
    }
    return true;
  }

  bool GiveUpSending() {
    if (!Lost())
      std::fprintf(stderr, "%s: the JACK server took no MIDI output for %u ms: the port is given up\n",
                   program_invocation_short_name, SendStallMs);
    MarkLost();
    Arrived.Notify();
    WakeMainFlow();
    return false;
  }

  // Whether the ports at the far end are still there (a program that ends
  // takes its ports with it).
  bool StillThere() const {
    if (FarInput.empty()) return true;
    return jack_port_by_name(Client, FarInput.c_str()) != nullptr && jack_port_by_name(Client, FarOutput.c_str()) != nullptr;
  }

  void Poll() override {
    const auto now = std::chrono::steady_clock::now();
    if (now - LastCheck >= std::chrono::milliseconds(PresenceCheckMs)) {
      LastCheck = now;
      if (!Lost() && !ServerGone.load(std::memory_order_acquire) && !StillThere()) MarkLost();
    }
    Arrived.KeepPace(Pace, *this);
  }

  void Close() override {
    if (Reader.joinable()) {
      Stopping.store(true, std::memory_order_release);
      sem_post(&InputReady);
      Reader.join();
    }
    // Closing the client stops its process thread first (also after the
    // server's end, when it only releases what is left); only then do the
    // rings and semaphores go.
    if (Client != nullptr) jack_client_close(Client);
    Client = nullptr;
    In = Out = nullptr;
    for (jack_ringbuffer_t** ring : {&InRing, &OutRing}) {
      if (*ring != nullptr) jack_ringbuffer_free(*ring);
      *ring = nullptr;
    }
    if (SemaphoresMade) {
      sem_destroy(&InputReady);
      sem_destroy(&SpaceFreed);
      SemaphoresMade = false;
    }
  }

  // The client, its two ports, the rings and the reader; false with the reason.
  bool Open(const std::string& clientName, const char* inName, const char* outName, std::string& error) {
    jack_set_error_function(QuietJack);
    jack_set_info_function(QuietJack);
    if (sem_init(&InputReady, 0, 0) != 0 || sem_init(&SpaceFreed, 0, 0) != 0) {
      error = std::string("cannot make a semaphore: ") + std::strerror(errno);
      return false;
    }
    SemaphoresMade = true;
    InRing = jack_ringbuffer_create(InputRingBytes);
    OutRing = jack_ringbuffer_create(OutputRingBytes);
    if (InRing == nullptr || OutRing == nullptr) {
      error = "no memory for the MIDI queues";
      return false;
    }
    jack_ringbuffer_mlock(InRing);   // the process callback never waits for a page (where the limits allow)
    jack_ringbuffer_mlock(OutRing);
    jack_status_t status{};
    Client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (Client == nullptr) {
      error = WhyNoClient(status);
      return false;
    }
    In = jack_port_register(Client, inName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    Out = jack_port_register(Client, outName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (In == nullptr || Out == nullptr) {
      error = std::string("the JACK server refused the ports \"") + inName + "\" and \"" + outName + "\"";
      return false;
    }
    jack_set_thread_init_callback(Client, OnThreadStart, nullptr);
    jack_on_shutdown(Client, OnShutdown, this);
    if (jack_set_process_callback(Client, OnProcess, this) != 0) {
      error = "the JACK server refused the process callback";
      return false;
    }
    Reader = std::thread([this] {
      pthread_setname_np(pthread_self(), "jack midi in");
      ReadLoop();
    });
    if (jack_activate(Client) != 0) {
      error = "the JACK client could not be activated";
      return false;
    }
    return true;
  }
};

}  // namespace

std::string NoJackServerReason() {
  const char* server = std::getenv("JACK_DEFAULT_SERVER");
  return server != nullptr && *server != '\0' ? std::string("no JACK server \"") + server + "\" is running"
                                              : std::string("no JACK server is running");
}

std::unique_ptr<MidiPort> OpenJackMidiPort(const std::string& inputName, const std::string& outputName,
                                           std::string& error) {
  auto port = std::make_unique<JackMidiPort>();
  port->WireTimeUs = MpuWireByteUs;   // the interface sends at wire speed
  port->FarInput = inputName;
  port->FarOutput = outputName;
  const std::string shown = "jack " + inputName;
  std::string why;
  if (!port->Open("d50edit", "D-50 in", "D-50 out", why)) {
    error = "MIDI port " + shown + ": " + why;
    return nullptr;
  }
  if (jack_port_by_name(port->Client, inputName.c_str()) == nullptr ||
      jack_port_by_name(port->Client, outputName.c_str()) == nullptr) {
    error = "the MIDI port jack " + (jack_port_by_name(port->Client, inputName.c_str()) == nullptr ? inputName : outputName) +
            " went away while it was being opened";
    return nullptr;
  }
  // Output first: when the far end is a program with one client for both
  // directions too (a d50sim --port), the two connections make a loop, and
  // JACK delays the one that closes it by a period. So that is the input
  // (a reply comes a period later, as over any loop), and what the program
  // sends reaches the far end within the period it goes out in. The
  // server's own ports make no loop.
  const int out = jack_connect(port->Client, jack_port_name(port->Out), outputName.c_str());
  const int in = jack_connect(port->Client, inputName.c_str(), jack_port_name(port->In));
  if ((in != 0 && in != EEXIST) || (out != 0 && out != EEXIST)) {
    error = "MIDI port " + shown + ": the JACK server did not connect " +
            (in != 0 && in != EEXIST ? inputName + " to " + jack_port_name(port->In)
                                     : std::string(jack_port_name(port->Out)) + " to " + outputName);
    return nullptr;
  }
  port->Name = shown;
  return port;
}

std::unique_ptr<MidiPort> OpenJackVirtualPort(const std::string& name, MidiReceiver receiver, std::string& error) {
  // The client carries the name, its ports are the instrument's sockets:
  // "NAME:MIDI in" and "NAME:MIDI out" (one client cannot have two ports of
  // the same name).
  if (name.empty() || name.find(':') != std::string::npos) {
    error = "a JACK port name must not be empty or hold \":\"";
    return nullptr;
  }
  if (name.size() >= static_cast<size_t>(jack_client_name_size())) {
    error = "a JACK port name has at most " + std::to_string(jack_client_name_size() - 1) + " characters";
    return nullptr;
  }
  auto port = std::make_unique<JackMidiPort>();
  port->Receiver.store(receiver, std::memory_order_release);   // before the port can receive
  if (!port->Open(name, "MIDI in", "MIDI out", error)) return nullptr;
  port->Name = "jack " + name;
  return port;
}

#endif
