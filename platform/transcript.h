// The run's transcript: one line per event, program time in ms first.
// The headless harness writes it to --transcript; with --midi-log the MIDI
// lines also go to a log file with the real milliseconds since the start.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

void TranscriptLine(const std::string& kind, const std::string& text);   // "T kind text"

// Every line of this headless run so far, each ending in '\n' (tests read it in-process).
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
