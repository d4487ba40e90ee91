#include "platform/transcript.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/hostinterface.h"

namespace {
// Opens an output the user named (--transcript, --midi-log) without ever
// waiting: a regular file, a terminal, /dev/null, or a pipe that has a
// reader. A named pipe nobody reads is refused at once instead of blocking
// the start, and so is any other entry (a device, a socket).
bool OpenFor(std::unique_ptr<std::FILE, FileCloser>& file, const std::string& path,
             std::string& error) {
  if (path.empty()) return true;
  const std::string notTaken = "cannot write " + path + ": not a regular file, a terminal or a pipe";
  if (struct stat before {}; ::stat(path.c_str(), &before) == 0 && (S_ISBLK(before.st_mode) || S_ISSOCK(before.st_mode))) {
    error = notTaken;   // not even opened
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write " + path + ": " + (errno == ENXIO ? "a named pipe with no reader" : std::strerror(errno));
    return false;
  }
  struct stat st {}, null{};
  const bool ok = ::fstat(fd, &st) == 0;
  const bool devNull = ok && S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
  if (!ok || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || ::isatty(fd) || devNull)) {
    error = notTaken;
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);   // from here on writes wait as usual
  file.reset(::fdopen(fd, "w"));
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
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
  HostCalls.LineWritten(line);   // an "until" directive may wait for it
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
