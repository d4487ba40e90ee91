// The run's transcript: one line per event, program time in ms first.
// The headless harness writes it to --transcript; with --midi-log the MIDI
// lines also go to a log file with the real milliseconds since the start.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

void TranscriptLine(const std::string& kind, const std::string& text);   // "T kind text"
// The same at an end that must not wait on anything (the main flow may be
// blocked inside the transcript, or the file may be a pipe nobody reads):
// the line goes to the file only when that cannot block, and `onMainFlow`
// false leaves the in-memory copy alone.
void TranscriptLineNoWait(const std::string& kind, const std::string& text, bool onMainFlow);
// Writes `text` to the descriptor (standard output, standard error) only as
// far as it can without waiting; a failed write is ignored.
void WriteNoWait(int fd, const std::string& text);

// Every line of this headless run so far, each ending in '\n' (tests read it
// in-process). A run writing --transcript keeps no copy: this is empty there.
const std::string& TranscriptText();

// Machine side.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct TranscriptState {
  std::unique_ptr<std::FILE, FileCloser> File;      // --transcript
  std::unique_ptr<std::FILE, FileCloser> MidiLog;   // --midi-log
  std::string Text;
};
inline TranscriptState Transcript;
// Opens the files named by the machine options; false with a reason on failure.
bool TranscriptOpen(const std::string& transcriptPath, const std::string& midiLogPath,
                    std::string& error);
void TranscriptClose();
