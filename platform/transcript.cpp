#include "platform/transcript.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/harness.h"

namespace {
bool OpenFor(std::unique_ptr<std::FILE, FileCloser>& file, const std::string& path,
             std::string& error) {
  if (path.empty()) return true;
  file.reset(std::fopen(path.c_str(), "w"));
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
bool KeepsCopy() { return Clock.Virtual && !Transcript.File; }
}  // namespace

void TranscriptLine(const std::string& kind, const std::string& text) {
  NoteActivity();
  std::string line = std::to_string(NowMs()) + " " + kind;
  if (!text.empty()) line += " " + text;
  line += '\n';
  // The in-memory copy is for runs in a test's own process; a headless run
  // with --transcript streams its lines to the file and keeps none, so its
  // memory stays flat however long the script (a window keeps none either).
  if (KeepsCopy()) Transcript.Text += line;
  HarnessNoteLine(line);   // an "until" directive may wait for it
  if (Transcript.File) {
    std::fputs(line.c_str(), Transcript.File.get());
    std::fflush(Transcript.File.get());   // a run that is killed still leaves its lines
  }
  if (Transcript.MidiLog && (kind == "out" || kind == "in")) {
    std::string logLine = std::to_string(RealElapsedMs()) + " " + kind;
    if (!text.empty()) logLine += " " + text;
    logLine += '\n';
    std::fputs(logLine.c_str(), Transcript.MidiLog.get());
    std::fflush(Transcript.MidiLog.get());
  }
}

void WriteNoWait(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLOUT) == 0) return;   // at most a moment
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void TranscriptLineNoWait(const std::string& kind, const std::string& text, bool onMainFlow) {
  std::string line = std::to_string(NowMs()) + " " + kind;
  if (!text.empty()) line += " " + text;
  line += '\n';
  if (onMainFlow && KeepsCopy()) Transcript.Text += line;
  std::FILE* file = Transcript.File.get();
  if (file == nullptr || ::ftrylockfile(file) != 0) return;   // in use by a blocked write
  std::fflush(file);   // nothing waits in the buffer after a completed line
  WriteNoWait(::fileno(file), line);
  ::funlockfile(file);
}

const std::string& TranscriptText() { return Transcript.Text; }

bool TranscriptOpen(const std::string& transcriptPath, const std::string& midiLogPath,
                    std::string& error) {
  return OpenFor(Transcript.File, transcriptPath, error) &&
         OpenFor(Transcript.MidiLog, midiLogPath, error);
}

void TranscriptClose() {
  Transcript.File.reset();
  Transcript.MidiLog.reset();
}
