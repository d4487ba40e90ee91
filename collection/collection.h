// The patch collection: every bank and patch file of the owner's folders
// indexed in one SQLite database, searched by name, its duplicates found by a
// fingerprint of the sound that leaves the names out, and banks built from
// what a search finds. One database file, a write-ahead log, a schema version
// (PRAGMA user_version) with one migration a step, and one transaction for
// each scanned file, so that a crash or kill mid-scan leaves every file's
// entry either as it was before or as it is after.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "midi/syxfile.h"
#include "model/bank.h"

struct sqlite3;

constexpr int CollectionSchemaVersion = 3;
constexpr int ReverbTypeOffset = PatchBlock + 30;   // 0..31 for the D-50's types 1..32
constexpr uint8_t FirstBankReverbType = 16;          // types 17..32 use the bank's reverb data

// $XDG_DATA_HOME/d50edit/collection.sqlite, or ~/.local/share/d50edit/...
std::string DefaultCollectionPath();

// An open database; closed with the record.
struct SqliteCloser {
  void operator()(sqlite3* db) const;
};
struct CollectionDb {
  std::unique_ptr<sqlite3, SqliteCloser> Db;
  std::string Path;
};

// Opens (with `create`: makes the file and its folder when they are missing)
// and brings the schema to CollectionSchemaVersion. A database of a newer
// schema, or a file that is no SQLite database, is refused with a message.
bool OpenCollection(CollectionDb& db, const std::string& path, bool create, std::string& error);
// The schema version the file holds now (PRAGMA user_version).
int SchemaVersion(CollectionDb& db);
// For tests of the migrations: brings the schema only up to `version`.
bool MigrateTo(CollectionDb& db, int version, std::string& error);

// ---- Fingerprints ---------------------------------------------------------

// A 64-bit hash of the patch's bytes with the patch name left out: the same
// sound under another name has the same print.
int64_t SoundPrint(const PatchData& patch);
// The same with the two tone names left out too.
int64_t SoundPrintWithoutTones(const PatchData& patch);
// FNV-1a over bytes: the files' content hash.
uint64_t ContentHash(std::span<const uint8_t> bytes);

// ---- What a file holds ----------------------------------------------------

struct SourcePatch {
  PatchData Data{};
  int Position = 0;        // the slot 1..64 of a bank, or the patch's place in the file from 1
  bool FromBank = false;
};
struct SourceContents {
  std::string Form;        // "d50", "dump", "handshake", "singles", "dump+singles"; "smf0 "/"smf1 " before it for MIDI files
  std::vector<SourcePatch> Patches;
  bool HasReverb = false;  // the bank's reverb data came whole
  std::array<uint8_t, ReverbAreaSize> Reverb{};
  int Incomplete = 0;      // patches left out because bytes of them were missing
};
// Reads a file's bytes as the readers know them (.D50 image, .syx forms,
// Standard MIDI File); false with the fault kind ("not-sysex", "checksum",
// "cut-off", "wrong-size", ...) and the reader's message.
bool ReadSource(std::span<const uint8_t> bytes, const std::string& name, SourceContents& out,
                std::string& fault, std::string& error);
// The fault kind's name for the .syx reader's fault.
std::string FaultName(SyxFault fault);

// ---- Scanning -------------------------------------------------------------

struct ScanRefusal {
  std::string Path, Fault, Message;
};
struct ScanReport {
  int Files = 0;           // regular files looked at
  int New = 0, Changed = 0, Unchanged = 0, Vanished = 0;
  int Patches = 0;         // patches of the files read in this scan
  int Skipped = 0;         // hidden files, links, pipes, devices, other kinds of file
  std::vector<ScanRefusal> Refused;
  std::vector<std::string> Missing;   // named paths that do not exist
};
using ScanProgress = void (*)(const ScanReport& report);

// Walks each path (a folder recursively: regular files only, no links
// followed, hidden files and folders skipped; a file named directly is read
// whatever its name) and brings the collection up to date: new and changed
// files read, unchanged ones (size, time, content hash) passed over, files
// no longer there under a scanned folder marked vanished. One transaction
// per file. False only when the database itself fails.
bool ScanPaths(CollectionDb& db, const std::vector<std::string>& paths, ScanReport& report,
               ScanProgress progress, std::string& error);
// Adds a bank image held in memory (the librarian's) as a source of its
// own, "librarian:NAME:HASH"; the same contents again change nothing.
bool AddBankImage(CollectionDb& db, const Bank& bank, const std::string& name, int& patches,
                  std::string& error);

// ---- Asking ---------------------------------------------------------------

struct PatchHit {
  int64_t Id = 0;
  std::string Name, Upper, Lower;   // trimmed
  std::string Path, Form;
  int Position = 0;
  bool FromBank = false;
  int64_t Sound = 0;
  int Copies = 1;                   // patches of the same sound in the collection
  bool Favourite = false, Hidden = false;
};
struct HitFilter {
  std::string Text;                 // part of the name or a tone name, any case ("" = all)
  std::string Tag;                  // only sounds with this tag
  bool Favourites = false;          // only favourite sounds
  bool WithHidden = false;          // hidden sounds too
  bool OncePerSound = false;        // one hit for each sound (its first place)
  int Limit = 0;                    // 0 = no limit
};
bool FindPatches(CollectionDb& db, const HitFilter& filter, std::vector<PatchHit>& hits,
                 std::string& error);

struct DuplicateGroup {
  int64_t Sound = 0;
  std::vector<PatchHit> Places;
};
// Groups of two or more patches of one sound (with `ignoreTones`, the print
// without the tone names too), the largest first.
bool FindDuplicates(CollectionDb& db, bool ignoreTones, std::vector<DuplicateGroup>& groups,
                    std::string& error);

enum class SoundFlag : uint8_t { Favourite, Hidden };
// Tags (or flags) every sound that has a patch the filter finds; `count`
// says how many sounds.
bool TagSounds(CollectionDb& db, const HitFilter& filter, const std::string& tag, bool remove,
               int& count, std::string& error);
bool FlagSounds(CollectionDb& db, const HitFilter& filter, SoundFlag flag, bool on, int& count,
                std::string& error);

struct CollectionStats {
  int Files = 0, Vanished = 0, Refused = 0;
  int Patches = 0, Sounds = 0, SoundsWithoutTones = 0;
  int Favourites = 0, Hidden = 0, Tags = 0;
  int Version = 0;
  std::vector<std::pair<std::string, int>> Forms, Faults;   // files by form, refused ones by fault kind
};
bool ReadStats(CollectionDb& db, CollectionStats& stats, std::string& error);

// The 448 bytes of a patch and, when it came from a bank with whole reverb
// data, that bank's reverb area.
bool ReadPatch(CollectionDb& db, int64_t id, PatchData& patch, bool& hasReverb,
               std::array<uint8_t, ReverbAreaSize>& reverb, std::string& error);

// A bank from up to 64 hits, each sound once, the rest of the slots init
// patches. Its reverb data: that of the first hit whose reverb type (17..32)
// takes it from its bank, else that of the first hit from a bank, else the
// init bank's; `ReverbNote` says which, and which patches of 17..32 came
// with other reverb data.
struct BuiltBank {
  Bank Data{};
  std::vector<PatchHit> Used;
  std::string ReverbNote;
};
bool BuildBank(CollectionDb& db, const HitFilter& filter, BuiltBank& out, std::string& error);

// ---- The librarian's list -------------------------------------------------

// One row of the librarian's list: a sound, shown once with the name of its
// first place and the number of its copies; every patch name it goes by, in
// lower case and separated by commas, for the narrowing.
struct ListSound {
  int64_t PatchId = 0;
  std::array<char, PatchNameLength> Name{};
  std::array<char, PatchNameLength> Key{};   // the name in lower case, for the order
  int Copies = 1;
  std::string Names;
};
// Every sound not hidden, sorted by name (case ignored).
bool LoadSoundList(CollectionDb& db, std::vector<ListSound>& list, std::string& error);
// "FILE:SLOT" of a patch, with the folders left out, for a narrow field.
bool PatchSource(CollectionDb& db, int64_t id, std::string& source, std::string& error);
