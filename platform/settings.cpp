/*
 * Holds the settings in memory as raw lines, with the key and value parsed out beside each.
 * LoadSettings resets that state and fills it from the file, GetSetting and SetSetting work on the
 * lines in memory, and SaveSettings joins the raw texts again. Loading comes first, since it sets
 * the path a save needs and the flag that stops a save after a failed read.
 */
#include "platform/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/wholefile.h"

namespace {

constexpr size_t SettingsLimit = 1 << 20;   // a settings file is a few lines

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Makes each missing folder of `dir` (mode 0700); 0 or an errno.
int MakeFolders(const std::string& dir) {
  // Starts at 1 so that the leading slash is not taken for a folder: "/a/b" is cut at 2 to "/a"
  // and at 4, its end, to "/a/b".
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

bool Loadable = true;   // false when the file is there but could not be read

}  // namespace

std::string SettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/d50edit/settings";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/d50edit/settings";
  return "";
}

void ParseSettings(SettingsFile& file, const std::string& text) {
  file.Lines.clear();
  file.Faults.clear();
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    SettingLine line{text.substr(start, end - start), "", ""};
    // A final newline leaves start at text.size(), so "a=1\n" gives one line, not two.
    start = end + 1;
    ++number;
    const std::string trimmed = Trimmed(line.Text);
    if (!trimmed.empty() && trimmed[0] != '#') {
      // The first "=" splits the line: "a = b=c" has the key "a" and the value "b=c".
      const size_t eq = trimmed.find('=');
      if (eq == std::string::npos || Trimmed(trimmed.substr(0, eq)).empty()) {
        file.Faults.push_back(file.Path + " line " + std::to_string(number) + ": not \"key = value\": " +
                              trimmed);
      } else {
        line.Key = Trimmed(trimmed.substr(0, eq));
        line.Value = Trimmed(trimmed.substr(eq + 1));
      }
    }
    file.Lines.push_back(std::move(line));
  }
}

bool LoadSettings(const std::string& path, std::string& error) {
  Settings = SettingsFile{};
  Settings.Path = path;
  Loadable = true;
  if (path.empty()) return true;
  struct stat st {};
  // Only ENOENT counts as missing; after another failure the read below is still tried and gives
  // the reason.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error, SettingsLimit)) {
    Loadable = false;
    return false;
  }
  ParseSettings(Settings, std::string(bytes.begin(), bytes.end()));
  return true;
}

std::optional<std::string> GetSetting(const std::string& key) {
  // With duplicate keys the first line wins, the same one SetSetting changes.
  for (const SettingLine& line : Settings.Lines)
    if (line.Key == key) return line.Value;
  return std::nullopt;
}

void SetSetting(const std::string& key, const std::string& value) {
  for (SettingLine& line : Settings.Lines) {
    if (line.Key != key) continue;
    line.Value = value;
    // The text is rebuilt too, because SettingsText writes only Text; the line's old spacing is
    // lost.
    line.Text = key + " = " + value;
    return;
  }
  Settings.Lines.push_back({key + " = " + value, key, value});
}

std::string SettingsText(const SettingsFile& file) {
  std::string text;
  for (const SettingLine& line : file.Lines) text += line.Text + "\n";
  return text;
}

bool SaveSettings(std::string& error) {
  if (Settings.Path.empty()) {
    error = "cannot write the settings: neither XDG_CONFIG_HOME nor HOME is set";
    return false;
  }
  if (!Loadable) {
    error = "cannot write " + Settings.Path + ": it could not be read, so it is left as it is";
    return false;
  }
  const size_t slash = Settings.Path.rfind('/');
  // A bare name or a file directly under "/" has no folder to make.
  if (slash != std::string::npos && slash > 0) {
    if (const int err = MakeFolders(Settings.Path.substr(0, slash)); err != 0) {
      error = "cannot write " + Settings.Path + ": " + std::strerror(err);
      return false;
    }
  }
  const std::string text = SettingsText(Settings);
  return WriteFileSafely(Settings.Path, std::vector<uint8_t>(text.begin(), text.end()), error);
}
