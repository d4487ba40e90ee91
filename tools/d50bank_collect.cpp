// d50bank collect: scans folders into the patch collection and asks it
// (find, dupes, tag, fav, stats, bank, export-names), in plain columns for
// people or --json for scripts. Exit codes as d50bank's: 0 done, 1 bad input
// (or a database that fails), 2 wrong usage.
#include "tools/d50bank_collect.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "collection/collection.h"
#include "midi/syxfile.h"
#include "platform/host/wholefile.h"

namespace {

constexpr int ExitDone = 0, ExitBadInput = 1, ExitUsage = 2;

// What ParseOptions gathers for one run. An option the subcommand does not take is refused there,
// so its field keeps the default. Filter.Text is not set by parsing: the subcommands copy it from
// Words.
struct CollectOptions {
  std::string Collection;
  bool Json = false;
  std::vector<std::string> Words;   // what is left: the subcommand's arguments
  HitFilter Filter;
  bool Tones = false, Remove = false, Off = false, Hidden = false;
  int Unit = 0;
};

// Returns the exit code along with printing, so a caller can write return Usage(...). The usage
// text is added here but not in Bad, which is for commands that were formed correctly and failed
// on their data.
int Usage(const std::string& message) {
  std::fprintf(stderr, "d50bank: collect: %s\nusage: %s\n", message.c_str(), CollectUsage);
  return ExitUsage;
}
int Bad(const std::string& message) {
  std::fprintf(stderr, "d50bank: collect: %s\n", message.c_str());
  return ExitBadInput;
}

// Which options a subcommand takes.
struct SubcommandOptions {
  const char* Name;
  // Two of these flags cover several options: Filter admits --tag, --fav and --all, and Off admits
  // --off and --hidden. The options --collection and --json have no flag because each subcommand
  // takes them.
  bool Filter, Tones, Remove, Off, Unit;
};
// The names here and the comparisons at the end of RunCollect belong together. An entry added
// without its own branch there would run ExportNames.
constexpr std::array<SubcommandOptions, 8> Accepts{{
    {"add", false, false, false, false, false},
    {"find", true, false, false, false, false},
    {"dupes", false, true, false, false, false},
    {"tag", true, false, true, false, false},
    {"fav", true, false, false, true, false},
    {"stats", false, false, false, false, false},
    {"bank", true, false, false, false, true},
    {"export-names", true, false, false, false, false},
}};

// Walks the arguments once, so options and plain words may be mixed in any order. The sub flag is
// tested along with the option's name, so an option meant for another subcommand falls through to
// the unknown-option branch: "find --unit 3" is refused, while "bank --unit 3" is accepted.
bool ParseOptions(const SubcommandOptions& sub, const std::vector<std::string>& args, CollectOptions& o,
                  std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Captures i by reference and moves it on to the value, so the loop does not read the value
    // again as an option or a word. A missing or empty value is an error. A value that begins with
    // a dash is taken as it stands.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    if (a == "--collection") {
      if (!value(o.Collection)) return false;
    } else if (a == "--json") {
      o.Json = true;
    } else if (sub.Filter && a == "--tag") {
      if (!value(o.Filter.Tag)) return false;
    } else if (sub.Filter && a == "--fav") {
      o.Filter.Favourites = true;
    } else if (sub.Filter && a == "--all") {
      o.Filter.WithHidden = true;
    } else if (sub.Tones && a == "--tones") {
      o.Tones = true;
    } else if (sub.Remove && a == "--remove") {
      o.Remove = true;
    } else if (sub.Off && a == "--off") {
      o.Off = true;
    } else if (sub.Off && a == "--hidden") {
      o.Hidden = true;
    } else if (sub.Unit && a == "--unit") {
      std::string text;
      if (!value(text)) return false;
      // The tests run from left to right, and std::stoi comes last because it throws on text
      // without a number and on overflow. By then the text is one or two digits. "07" gives 7,
      // "16" fails the range and "007" fails the length.
      if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(text) > 15) {
        error = "--unit needs a number 0..15";
        return false;
      }
      o.Unit = std::stoi(text);
    } else if (a.size() > 1 && a[0] == '-' && a != "--") {
      error = "unknown option \"" + a + "\" for collect " + sub.Name;
      return false;
    } else {
      // A single "-", a "--" and an empty argument arrive here as words too. The empty one
      // matters, since find takes "" as a search text.
      o.Words.push_back(a);
    }
  }
  return true;
}

// ---- Output -----------------------------------------------------------------

std::string Json(const std::string& text) {
  std::string out = "\"";
  // The bytes are read as unsigned. With a signed char, those of 0x80 and above would be negative,
  // pass the test for control characters and break up UTF-8 text. This way they are copied
  // unchanged.
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Gives one hit as a JSON object without a separator. Find, Dupes and MakeBank put the commas in
// themselves, so scripts see the same fields from all three.
std::string HitJson(const PatchHit& h) {
  return "{\"name\":" + Json(h.Name) + ",\"upper\":" + Json(h.Upper) + ",\"lower\":" + Json(h.Lower) +
         ",\"file\":" + Json(h.Path) + ",\"slot\":" + std::to_string(h.Position) + ",\"form\":" + Json(h.Form) +
         ",\"copies\":" + std::to_string(h.Copies) + ",\"favourite\":" + (h.Favourite ? "true" : "false") +
         ",\"hidden\":" + (h.Hidden ? "true" : "false") + "}";
}

// Pads by bytes and does not cut, so a longer text pushes the columns after it to the right and
// nothing of it is lost.
std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The copies note appears from two copies up, and a star marks a favourite. Whether a hit is
// hidden shows in the JSON form but not here.
std::string HitLine(const PatchHit& h) {
  std::string line = Padded(h.Name, 18) + "  " + Padded(h.Upper, 10) + "  " + Padded(h.Lower, 10) + "  " +
                     h.Path + ":" + std::to_string(h.Position);
  if (h.Copies > 1) line += "  (" + std::to_string(h.Copies) + " copies)";
  if (h.Favourite) line += "  *";
  return line;
}

// ---- Subcommands ------------------------------------------------------------

struct ProgressState {
  std::chrono::steady_clock::time_point Start, Last;
  bool Shown = false;
};
// File-level because ShowProgress is handed to the scan as a plain function and gets nothing but
// the report. Add has to reset it before the scan, or Elapsed would count from a wrong start.
ProgressState Progress;

double Elapsed() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Progress.Start).count();
}

void ShowProgress(const ScanReport& r) {
  const auto now = std::chrono::steady_clock::now();
  // Limits the output to about ten updates a second, however often the scan calls. Add leaves Last
  // at the clock's epoch, so the first call is normally not held back.
  if (now - Progress.Last < std::chrono::milliseconds(100)) return;
  Progress.Last = now;
  Progress.Shown = true;
  // The carriage return rewrites the same terminal line, so no newline is printed here. Add ends
  // the line after the scan.
  std::fprintf(stderr, "\rfiles %d  patches %d  refused %zu  elapsed %.1f s ", r.Files, r.Patches,
               r.Refused.size(), Elapsed());
}


// Scans the given paths and reports in one of two forms. Paths that do not exist are named on
// stderr without suppressing the report, but they turn the exit code into 1. Refused files are
// listed and do not change it.
int Add(CollectionDb& db, const CollectOptions& o) {
  if (o.Words.empty()) return Usage("add needs at least one PATH");
  Progress = ProgressState{std::chrono::steady_clock::now(), {}, false};
  ScanReport report;
  std::string error;
  // Progress goes out just when stderr is a terminal, which keeps the rewritten lines out of logs
  // and pipes.
  const bool ok = ScanPaths(db, o.Words, report, isatty(STDERR_FILENO) ? ShowProgress : nullptr, error);
  // Closes the progress line before an error or the report is printed, and is skipped if no
  // progress was shown.
  if (Progress.Shown) std::fprintf(stderr, "\n");
  if (!ok) return Bad(error);
  for (const std::string& m : report.Missing) std::fprintf(stderr, "d50bank: collect: %s: no such file or folder\n", m.c_str());
  if (o.Json) {
    std::string refused;
    for (const ScanRefusal& r : report.Refused)
      refused += std::string(refused.empty() ? "" : ",") + "{\"file\":" + Json(r.Path) + ",\"fault\":" +
                 Json(r.Fault) + ",\"message\":" + Json(r.Message) + "}";
    std::printf("{\"files\":%d,\"new\":%d,\"changed\":%d,\"unchanged\":%d,\"vanished\":%d,\"patches\":%d,"
                "\"skipped\":%d,\"refused\":[%s],\"seconds\":%.3f}\n",
                report.Files, report.New, report.Changed, report.Unchanged, report.Vanished, report.Patches,
                report.Skipped, refused.c_str(), Elapsed());
  } else {
    for (const ScanRefusal& r : report.Refused)
      std::printf("refused  %-11s  %s: %s\n", r.Fault.c_str(), r.Path.c_str(), r.Message.c_str());
    std::printf("%d files: %d new, %d changed, %d unchanged, %d vanished; %d patches read; %zu refused; "
                "%d passed over (hidden, links, other kinds); %.1f s\n",
                report.Files, report.New, report.Changed, report.Unchanged, report.Vanished, report.Patches,
                report.Refused.size(), report.Skipped, Elapsed());
  }
  return report.Missing.empty() ? ExitDone : ExitBadInput;
}

// Takes exactly one word, which may be empty. The options are not const here because the word is
// stored in the filter.
int Find(CollectionDb& db, CollectOptions& o) {
  if (o.Words.size() != 1) return Usage("find needs one TEXT (\"\" finds every patch)");
  o.Filter.Text = o.Words[0];
  std::vector<PatchHit> hits;
  std::string error;
  if (!FindPatches(db, o.Filter, hits, error)) return Bad(error);
  if (o.Json) {
    std::string out = "[";
    // The comma goes in front of each hit but the first, so an empty result prints as [].
    for (size_t i = 0; i < hits.size(); ++i) out += (i ? "," : "") + HitJson(hits[i]);
    std::printf("%s]\n", out.c_str());
  } else {
    for (const PatchHit& h : hits) std::printf("%s\n", HitLine(h).c_str());
    std::printf("%zu hit(s)\n", hits.size());
  }
  return ExitDone;
}

// In the plain form the groups are printed as they are visited, while the JSON is collected and
// printed once at the end. The closing line counts groups as sounds and adds up their places:
// groups of 2 and 3 copies give 2 sounds in 5 patches.
int Dupes(CollectionDb& db, const CollectOptions& o) {
  if (!o.Words.empty()) return Usage("dupes takes no arguments");
  std::vector<DuplicateGroup> groups;
  std::string error;
  if (!FindDuplicates(db, o.Tones, groups, error)) return Bad(error);
  std::string out = o.Json ? "[" : "";
  size_t patches = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    const DuplicateGroup& group = groups[g];
    patches += group.Places.size();
    if (o.Json) {
      // The std::string around the comma is needed, because the text after it is a literal too and
      // two character pointers cannot be added.
      out += std::string(g ? "," : "") + "{\"copies\":" + std::to_string(group.Places.size()) + ",\"places\":[";
      for (size_t i = 0; i < group.Places.size(); ++i) out += (i ? "," : "") + HitJson(group.Places[i]);
      out += "]}";
    } else {
      std::printf("%zu copies:\n", group.Places.size());
      for (const PatchHit& h : group.Places) std::printf("  %s\n", HitLine(h).c_str());
    }
  }
  if (o.Json) std::printf("%s]\n", out.c_str());
  else std::printf("%zu sound(s) in %zu patches have copies\n", groups.size(), patches);
  return ExitDone;
}

// Two tags can be involved: --tag sits in the filter and narrows which sounds are meant, while the
// second word is the tag to put on or take off. The TEXT may be empty, the TAG may not.
int Tag(CollectionDb& db, CollectOptions& o) {
  if (o.Words.size() != 2 || o.Words[1].empty()) return Usage("tag needs TEXT and TAG");
  o.Filter.Text = o.Words[0];
  int count = 0;
  std::string error;
  if (!TagSounds(db, o.Filter, o.Words[1], o.Remove, count, error)) return Bad(error);
  if (o.Json) std::printf("{\"sounds\":%d,\"tag\":%s,\"removed\":%s}\n", count, Json(o.Words[1]).c_str(), o.Remove ? "true" : "false");
  else std::printf("%d sound(s) %s \"%s\"\n", count, o.Remove ? "lost the tag" : "tagged", o.Words[1].c_str());
  return ExitDone;
}

// Two switches give four actions: --hidden chooses the flag to change and --off clears it where it
// would otherwise be set. With both, the Hidden flag is set to false and the message says "shown
// again".
int Fav(CollectionDb& db, CollectOptions& o) {
  if (o.Words.size() != 1) return Usage("fav needs one TEXT");
  o.Filter.Text = o.Words[0];
  int count = 0;
  std::string error;
  const SoundFlag flag = o.Hidden ? SoundFlag::Hidden : SoundFlag::Favourite;
  if (!FlagSounds(db, o.Filter, flag, !o.Off, count, error)) return Bad(error);
  const char* what = o.Hidden ? (o.Off ? "shown again" : "hidden") : (o.Off ? "no longer favourite" : "favourite");
  if (o.Json) std::printf("{\"sounds\":%d,\"flag\":\"%s\",\"on\":%s}\n", count, o.Hidden ? "hidden" : "favourite", o.Off ? "false" : "true");
  else std::printf("%d sound(s) %s\n", count, what);
  return ExitDone;
}

int Stats(CollectionDb& db, const CollectOptions& o) {
  if (!o.Words.empty()) return Usage("stats takes no arguments");
  CollectionStats s;
  std::string error;
  if (!ReadStats(db, s, error)) return Bad(error);
  // Formats name and count pairs for both outputs. As JSON it returns the members without braces,
  // since the format strings below supply them, so an empty list gives {}. As text each pair is a
  // line of its own.
  auto list = [&](const std::vector<std::pair<std::string, int>>& pairs, bool json) {
    std::string out;
    for (const auto& [k, n] : pairs)
      out += json ? std::string(out.empty() ? "" : ",") + Json(k) + ":" + std::to_string(n)
                  : "  " + Padded(k, 20) + std::to_string(n) + "\n";
    return out;
  };
  if (o.Json) {
    // The strings behind these c_str() calls are temporaries that live until the printf has
    // finished, so they must not be moved into pointers set beforehand.
    std::printf("{\"collection\":%s,\"version\":%d,\"files\":%d,\"vanished\":%d,\"refused\":%d,\"patches\":%d,"
                "\"sounds\":%d,\"sounds_without_tone_names\":%d,\"favourites\":%d,\"hidden\":%d,\"tags\":%d,"
                "\"forms\":{%s},\"faults\":{%s}}\n",
                Json(db.Path).c_str(), s.Version, s.Files, s.Vanished, s.Refused, s.Patches, s.Sounds,
                s.SoundsWithoutTones, s.Favourites, s.Hidden, s.Tags, list(s.Forms, true).c_str(),
                list(s.Faults, true).c_str());
  } else {
    std::printf("collection %s (schema %d)\n%d files read, %d refused, %d vanished\n%d patches, %d sounds "
                "(%d without the tone names)\n%d favourite, %d hidden, %d tags\nfiles by form:\n%s",
                db.Path.c_str(), s.Version, s.Files, s.Refused, s.Vanished, s.Patches, s.Sounds,
                s.SoundsWithoutTones, s.Favourites, s.Hidden, s.Tags, list(s.Forms, false).c_str());
    if (!s.Faults.empty()) std::printf("refused files by fault:\n%s", list(s.Faults, false).c_str());
  }
  return ExitDone;
}

// Checks the file name, builds the bank, encodes it by its ending and writes the file last, so a
// failure in an earlier step ends the command before WriteFileSafely is called.
int MakeBank(CollectionDb& db, CollectOptions& o) {
  if (o.Words.empty() || o.Words.size() > 2) return Usage("bank needs OUT.D50 or OUT.syx and a TEXT");
  const std::string out = o.Words[0];
  o.Filter.Text = o.Words.size() == 2 ? o.Words[1] : "";
  // Takes the last four characters in lower case, so "LEAD.D50" gives ".d50". A shorter name gives
  // an empty ending and is refused below.
  std::string ext = out.size() >= 4 ? out.substr(out.size() - 4) : "";
  // The cast to unsigned char is required, because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".d50" && ext != ".syx") return Usage("the bank's file name must end in .D50 or .syx");
  auto built = std::make_unique<BuiltBank>();
  std::string error;
  if (!BuildBank(db, o.Filter, *built, error)) return Bad(error);
  // An empty selection counts as bad input, so that no bank made up entirely of init patches is
  // written.
  if (built->Used.empty()) return Bad("nothing in the collection matches; no bank written");
  std::vector<uint8_t> bytes;
  if (ext == ".syx") {
    // The unit number goes into the .syx form alone. With a .d50 name --unit is accepted but has
    // no effect, and the bank's data is written as it is.
    if (!WriteSyxBank(built->Data, static_cast<uint8_t>(o.Unit), bytes, error)) return Bad(error);
  } else {
    bytes.assign(built->Data.begin(), built->Data.end());
  }
  if (!WriteFileSafely(out, bytes, error)) return Bad(error);
  if (o.Json) {
    std::string used;
    for (size_t i = 0; i < built->Used.size(); ++i) used += (i ? "," : "") + HitJson(built->Used[i]);
    std::printf("{\"file\":%s,\"patches\":[%s],\"reverb\":%s}\n", Json(out).c_str(), used.c_str(),
                Json(built->ReverbNote).c_str());
  } else {
    for (size_t i = 0; i < built->Used.size(); ++i)
      std::printf("%2zu  %s\n", i + 1, HitLine(built->Used[i]).c_str());
    std::printf("%s\n%s: %zu patch(es)%s\n", built->ReverbNote.c_str(), out.c_str(), built->Used.size(),
                built->Used.size() < PatchesPerBank ? ", the other slots init patches" : "");
  }
  return ExitDone;
}

// The TEXT is optional, and without it the filter text is empty. Unlike Find, this prints bare
// names without a count line, so the plain output can be read line by line, and the JSON is an
// array of strings instead of objects.
int ExportNames(CollectionDb& db, CollectOptions& o) {
  if (o.Words.size() > 1) return Usage("export-names takes at most one TEXT");
  o.Filter.Text = o.Words.empty() ? "" : o.Words[0];
  o.Filter.OncePerSound = true;
  std::vector<PatchHit> hits;
  std::string error;
  if (!FindPatches(db, o.Filter, hits, error)) return Bad(error);
  if (o.Json) {
    std::string out = "[";
    for (size_t i = 0; i < hits.size(); ++i) out += (i ? "," : "") + Json(hits[i].Name);
    std::printf("%s]\n", out.c_str());
  } else {
    for (const PatchHit& h : hits) std::printf("%s\n", h.Name.c_str());
  }
  return ExitDone;
}

}  // namespace

// Finds the subcommand, reads its options, opens the collection and passes control on, returning
// the exit code. Usage errors in the options end the run before the collection is opened.
int RunCollect(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("which collect command?");
  const SubcommandOptions* sub = nullptr;
  for (const auto& a : Accepts)
    if (args[0] == a.Name) sub = &a;
  if (sub == nullptr) return Usage("unknown collect command \"" + args[0] + "\"");
  CollectOptions o;
  std::string error;
  if (!ParseOptions(*sub, std::vector<std::string>(args.begin() + 1, args.end()), o, error)) return Usage(error);
  // The default path is asked for just when --collection was not given. An empty string can stand
  // for "not given" because ParseOptions refuses an empty value.
  if (o.Collection.empty()) o.Collection = DefaultCollectionPath();
  const std::string name = sub->Name;
  CollectionDb db;
  // Only a scan makes a new collection; asking one that is not there says so.
  if (!OpenCollection(db, o.Collection, name == "add", error)) {
    if (name != "add") error += " (make one with: d50bank collect add FOLDER)";
    return Bad(error);
  }
  if (name == "add") return Add(db, o);
  if (name == "find") return Find(db, o);
  if (name == "dupes") return Dupes(db, o);
  if (name == "tag") return Tag(db, o);
  if (name == "fav") return Fav(db, o);
  if (name == "stats") return Stats(db, o);
  if (name == "bank") return MakeBank(db, o);
  // Reached for "export-names", the one name in Accepts without a comparison above.
  return ExportNames(db, o);
}
