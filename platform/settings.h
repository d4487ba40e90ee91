// The user's settings: a small text file of "key = value" lines in
// $XDG_CONFIG_HOME/d50edit/settings (else ~/.config/d50edit/settings).
// Blank lines and lines starting with "#" are comments. Every line is kept as
// it was read, keys this program does not know included, so that a newer or
// older program's keys survive a save; setting a key replaces the value of
// its first line or adds a line at the end. The file is written with the safe
// writer, so a save that fails or is killed leaves the old file as it was.
//
// The reader knows no keys: each feature reads and sets its own (the machine
// options' keys are read in machine/machine.cpp).
#pragma once
#include <optional>
#include <string>
#include <vector>

struct SettingLine {
  std::string Text;   // the line as it stands in the file
  std::string Key;    // "" for a comment, a blank line or a line without "="
  std::string Value;
};

struct SettingsFile {
  std::string Path;                // where it is read from and written to ("" : none)
  std::vector<SettingLine> Lines;
  std::vector<std::string> Faults;   // one line for each line that is not "key = value"
};
inline SettingsFile Settings;

// $XDG_CONFIG_HOME/d50edit/settings, else $HOME/.config/d50edit/settings;
// "" when neither variable is set.
std::string SettingsPath();
// Parses the text of a settings file into `file.Lines` (and `file.Faults`).
void ParseSettings(SettingsFile& file, const std::string& text);
// Reads the file at `path` into Settings; a missing file is an empty one.
// False with the reason in `error` when the file is there but cannot be read
// (Settings is then empty, and a later save does not replace the file).
bool LoadSettings(const std::string& path, std::string& error);
std::optional<std::string> GetSetting(const std::string& key);
void SetSetting(const std::string& key, const std::string& value);
// Writes Settings to its path (making its folder, mode 0700, when missing).
// False with "cannot write PATH: reason" in `error`.
bool SaveSettings(std::string& error);
// The file's text as SaveSettings writes it.
std::string SettingsText(const SettingsFile& file);
