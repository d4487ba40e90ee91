// The patch collection: a scan of the build's own folder tree (every form
// the readers know, duplicates, damage, a pipe, links, hidden entries),
// search, duplicates, tags and flags, rescans, banks built from hits, the
// schema's migrations, kill -9 in the middle of scans, d50bank collect as a
// program, and the librarian's C and B keys in headless runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "collection/collection.h"
#include "editor/initbank.h"
#include "midi/d50sysex.h"
#include "midi/syxfile.h"
#include "platform/midibytes.h"
#include "platform/host/wholefile.h"
#include "tests/library_fixture.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(ReadWholeFile(path, bytes, error)) << error;
  return bytes;
}

// The build's tree copied into a fresh folder, with what a build tree does
// not hold: a named pipe, a link to a file outside the tree and a link to
// the folder above (a loop if it were followed).
struct TreeCopy {
  std::string Base, Root, Db;
};
TreeCopy MakeTree() {
  TreeCopy t;
  t.Base = MakeTempDir();
  t.Root = t.Base + "/tree";
  t.Db = t.Base + "/collection.sqlite";
  fs::copy(OwnData("own-collection"), t.Root, fs::copy_options::recursive);
  EXPECT_EQ(mkfifo((t.Root + "/pipe.syx").c_str(), 0600), 0);
  fs::copy_file(OwnData("own-patch.syx"), t.Base + "/outside.syx");
  fs::create_symlink("../outside.syx", t.Root + "/outside.syx");
  fs::create_directory_symlink("..", t.Root + "/loop");
  return t;
}

CollectionDb Open(const std::string& path, bool create = true) {
  CollectionDb db;
  std::string error;
  EXPECT_TRUE(OpenCollection(db, path, create, error)) << error;
  return db;
}

ScanReport Scan(CollectionDb& db, const std::vector<std::string>& paths) {
  ScanReport report;
  std::string error;
  EXPECT_TRUE(ScanPaths(db, paths, report, nullptr, error)) << error;
  return report;
}

std::vector<PatchHit> Find(CollectionDb& db, HitFilter filter) {
  std::vector<PatchHit> hits;
  std::string error;
  EXPECT_TRUE(FindPatches(db, filter, hits, error)) << error;
  return hits;
}
std::vector<PatchHit> Find(CollectionDb& db, const std::string& text) {
  HitFilter f;
  f.Text = text;
  return Find(db, f);
}

std::string Relative(const TreeCopy& t, const std::string& path) { return path.substr(t.Root.size() + 1); }

std::vector<std::string> Places(const TreeCopy& t, const std::vector<PatchHit>& hits) {
  std::vector<std::string> out;
  for (const PatchHit& h : hits) out.push_back(h.Name + " " + Relative(t, h.Path) + ":" + std::to_string(h.Position));
  return out;
}

// The patches of a .syx, .mid or .D50 file as the collection reads them.
SourceContents Contents(const std::string& path) {
  SourceContents c;
  std::string fault, error;
  EXPECT_TRUE(ReadSource(ReadBytes(path), path, c, fault, error)) << error;
  return c;
}

// d50bank, built beside d50edit.
std::string D50Bank() {
  std::string tool = D50EDIT_BIN;
  return tool.substr(0, tool.find_last_of('/') + 1) + "d50bank";
}
Child Collect(const std::vector<std::string>& args, const std::string& db) {
  ChildOptions o;
  o.Dir = fs::temp_directory_path().string();
  o.Args = {D50Bank(), "collect"};
  o.Args.insert(o.Args.end(), args.begin(), args.end());
  if (!db.empty()) o.Args.insert(o.Args.end(), {"--collection", db});
  return RunChild(o);
}

}  // namespace

TEST(Collection, ScanReadsEveryFormAndRefusesDamage) {
  const TreeCopy t = MakeTree();
  CollectionDb db = Open(t.Db);
  const ScanReport r = Scan(db, {t.Root});
  // 12 files read or refused; hidden ones, notes.txt, the pipe and the two
  // links passed over; patches: 4 banks, 64 singles and 5 single patches.
  EXPECT_EQ(r.Files, 12);
  EXPECT_EQ(r.New, 12);
  EXPECT_EQ(r.Skipped, 6);
  EXPECT_EQ(r.Patches, 4 * 64 + 64 + 5);
  ASSERT_EQ(r.Refused.size(), 2u);
  std::map<std::string, std::string> refused;
  for (const ScanRefusal& x : r.Refused) refused[Relative(t, x.Path)] = x.Fault;
  EXPECT_EQ(refused, (std::map<std::string, std::string>{{"damaged/badsum.syx", "checksum"}, {"damaged/cut.syx", "cut-off"}}));
  CollectionStats s;
  std::string error;
  ASSERT_TRUE(ReadStats(db, s, error)) << error;
  EXPECT_EQ(s.Files, 10);
  EXPECT_EQ(s.Refused, 2);
  EXPECT_EQ(s.Patches, 325);
  EXPECT_EQ(s.Sounds, 64 + 1 + 1 + 128);   // bank A's three copies, Own Bells twice, the brass three times
  EXPECT_EQ(s.Version, CollectionSchemaVersion);
  EXPECT_EQ(s.Forms, (std::vector<std::pair<std::string, int>>{
                         {"d50", 2}, {"dump", 1}, {"handshake", 1}, {"singles", 4}, {"smf0 singles", 1}, {"smf1 singles", 1}}));
  // Nothing outside the tree, nothing hidden.
  EXPECT_TRUE(Find(db, "ghost").empty());
  for (const PatchHit& h : Find(db, "")) EXPECT_EQ(h.Path.rfind(t.Root + "/", 0), 0u) << h.Path;

  // Search: any case, patch and tone names, with file and slot.
  EXPECT_EQ(Places(t, Find(db, "OWN bells")),
            (std::vector<std::string>{"Own Bells singles/own-patch.syx:1", "Own Bells singles/own-patches.syx:26"}));
  EXPECT_EQ(Places(t, Find(db, "split")), (std::vector<std::string>{"Split Lead singles/split-224.syx:1"}));
  // Tone names are searched too: "Upper 33" is the upper tone of the brass
  // sound's three names, of Sample 33 in the three copies of bank A, of
  // Single 33 and of B Patch 33.
  const auto upper = Places(t, Find(db, "upper 33"));
  EXPECT_EQ(upper.size(), 8u);
  EXPECT_NE(std::find(upper.begin(), upper.end(), "Warm Brass singles/warm-brass.syx:1"), upper.end());
  EXPECT_EQ(Find(db, "b patch 5").size(), 10u);   // 05, 50 .. 59
  EXPECT_TRUE(Find(db, "%").empty()) << "no wildcard";
  EXPECT_EQ(Places(t, Find(db, "sP")), (std::vector<std::string>{"Split Lead singles/split-224.syx:1"}))
      << "two letters: read from every patch, not from the trigram index";
  EXPECT_TRUE(Find(db, "a\"b OR c").empty()) << "quotes and words of the index's query language stand for themselves";
  const auto own = Find(db, "own bells");
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own[0].Copies, 2);

  // Duplicates: the same sound under three names, a bank and its renamed
  // copy and its handshake recording.
  std::vector<DuplicateGroup> groups;
  ASSERT_TRUE(FindDuplicates(db, false, groups, error)) << error;
  ASSERT_EQ(groups.size(), 66u);
  std::map<std::string, std::vector<std::string>> byFirst;
  for (const DuplicateGroup& g : groups) byFirst[Places(t, {g.Places.front()})[0]] = Places(t, g.Places);
  EXPECT_EQ(byFirst["Brass Pad 2 midi/brass-pad.mid:1"],
            (std::vector<std::string>{"Brass Pad 2 midi/brass-pad.mid:1", "Horn Section midi/horns.mid:1",
                                      "Warm Brass singles/warm-brass.syx:1"}));
  EXPECT_EQ(byFirst["Sample 07 banks/old/renamed-copy.D50:7"],
            (std::vector<std::string>{"Sample 07 banks/old/renamed-copy.D50:7", "Sample 07 banks/own-bank.D50:7",
                                      "Sample 07 dumps/own-handshake.syx:7"}));
  EXPECT_EQ(groups.front().Places.size(), 3u) << "the largest groups first";
}

TEST(Collection, RescanSkipsUnchangedReadsChangedMarksVanished) {
  const TreeCopy t = MakeTree();
  CollectionDb db = Open(t.Db);
  Scan(db, {t.Root});
  ScanReport again = Scan(db, {t.Root});
  EXPECT_EQ(again.Unchanged, 12);
  EXPECT_EQ(again.New + again.Changed + again.Vanished + again.Patches, 0);
  EXPECT_EQ(again.Refused.size(), 2u) << "refused files are listed again";

  // One file changed (another patch), one touched only, one gone.
  fs::copy_file(OwnData("own-patch.syx"), t.Root + "/singles/warm-brass.syx", fs::copy_options::overwrite_existing);
  const auto touched = t.Root + "/singles/split-224.syx";
  fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::seconds(5));
  fs::remove(t.Root + "/midi/horns.mid");
  again = Scan(db, {t.Root});
  EXPECT_EQ(again.Changed, 1);
  EXPECT_EQ(again.Vanished, 1);
  EXPECT_EQ(again.Unchanged, 10);
  EXPECT_EQ(again.Patches, 1);
  EXPECT_TRUE(Find(db, "warm brass").empty());
  EXPECT_TRUE(Find(db, "horn").empty());
  EXPECT_EQ(Find(db, "own bells").size(), 3u);
  EXPECT_EQ(Find(db, "split").size(), 1u);
  CollectionStats s;
  std::string error;
  ASSERT_TRUE(ReadStats(db, s, error));
  EXPECT_EQ(s.Vanished, 1);
  EXPECT_EQ(s.Patches, 325 - 1);

  // A file named directly, then gone; a path that never was.
  const std::string single = t.Base + "/outside.syx";
  EXPECT_EQ(Scan(db, {single}).New, 1);
  fs::remove(single);
  const ScanReport gone = Scan(db, {single, t.Base + "/never"});
  EXPECT_EQ(gone.Vanished, 1);
  EXPECT_EQ(gone.Missing, (std::vector<std::string>{t.Base + "/never"}));
}

TEST(Collection, TagsAndFlagsFollowTheSound) {
  const TreeCopy t = MakeTree();
  CollectionDb db = Open(t.Db);
  Scan(db, {t.Root});
  HitFilter brass;
  brass.Text = "warm brass";
  int count = 0;
  std::string error;
  ASSERT_TRUE(TagSounds(db, brass, "brass", false, count, error)) << error;
  EXPECT_EQ(count, 1);
  HitFilter tagged;
  tagged.Tag = "brass";
  EXPECT_EQ(Find(db, tagged).size(), 3u) << "every name of the sound carries the tag";
  HitFilter bells;
  bells.Text = "bells";
  ASSERT_TRUE(FlagSounds(db, bells, SoundFlag::Favourite, true, count, error));
  HitFilter favs;
  favs.Favourites = true;
  EXPECT_EQ(Places(t, Find(db, favs)).size(), 2u);
  ASSERT_TRUE(FlagSounds(db, bells, SoundFlag::Hidden, true, count, error));
  EXPECT_TRUE(Find(db, "bells").empty());
  HitFilter all = bells;
  all.WithHidden = true;
  EXPECT_EQ(Find(db, all).size(), 2u);
  // A rescan after the file changed keeps what belongs to the sound.
  fs::last_write_time(t.Root + "/singles/own-patch.syx", fs::file_time_type::clock::now());
  Scan(db, {t.Root});
  EXPECT_TRUE(Find(db, "bells").empty());
  ASSERT_TRUE(FlagSounds(db, bells, SoundFlag::Hidden, false, count, error));
  EXPECT_EQ(Find(db, "bells").size(), 2u);
  ASSERT_TRUE(TagSounds(db, brass, "brass", true, count, error));
  EXPECT_TRUE(Find(db, tagged).empty());
}

TEST(Collection, BankFromHitsHoldsTheSourcesBytes) {
  const TreeCopy t = MakeTree();
  CollectionDb db = Open(t.Db);
  Scan(db, {t.Root});
  const SourceContents b = Contents(t.Root + "/banks/bank-b.syx");
  ASSERT_EQ(b.Patches.size(), 64u);
  // Every patch of bank B, in name order = slot order; the reverb data its
  // patch 1 (type 21) needs come with it.
  HitFilter f;
  f.Text = "b patch";
  BuiltBank built;
  std::string error;
  ASSERT_TRUE(BuildBank(db, f, built, error)) << error;
  ASSERT_EQ(built.Used.size(), 64u);
  for (int p = 1; p <= 64; ++p)
    EXPECT_TRUE(std::equal(b.Patches[p - 1].Data.begin(), b.Patches[p - 1].Data.end(), built.Data.begin() + PatchOffset(p)))
        << "slot " << p;
  EXPECT_TRUE(std::equal(b.Reverb.begin(), b.Reverb.end(), built.Data.begin() + ReverbAreaOffset));
  EXPECT_NE(built.ReverbNote.find("B Patch 01"), std::string::npos) << built.ReverbNote;

  // A sound of three names goes in once; no bank among the hits: the init
  // bank's reverb data, and init patches in the other slots.
  f.Text = "brass";
  ASSERT_TRUE(BuildBank(db, f, built, error));
  ASSERT_EQ(built.Used.size(), 1u);
  const SourceContents pad = Contents(t.Root + "/midi/brass-pad.mid");
  EXPECT_TRUE(std::equal(pad.Patches[0].Data.begin(), pad.Patches[0].Data.end(), built.Data.begin()));
  EXPECT_NE(built.ReverbNote.find("init bank"), std::string::npos) << built.ReverbNote;
  Bank init;
  MakeInitBank(init);
  EXPECT_TRUE(std::equal(init.begin() + PatchOffset(2), init.end(), built.Data.begin() + PatchOffset(2)));

  // Patches of types 17..32 from two banks: the first one's reverb data, and
  // the note names the patch whose bank had others.
  HitFilter mix;
  mix.Tag = "mix";
  int count = 0;
  for (const char* text : {"b patch 01", "sample 02"}) {
    HitFilter one;
    one.Text = text;
    ASSERT_TRUE(TagSounds(db, one, "mix", false, count, error));
  }
  ASSERT_TRUE(BuildBank(db, mix, built, error));
  ASSERT_EQ(built.Used.size(), 2u);
  EXPECT_EQ(built.Used[0].Name, "B Patch 01");
  EXPECT_TRUE(std::equal(b.Reverb.begin(), b.Reverb.end(), built.Data.begin() + ReverbAreaOffset));
  EXPECT_NE(built.ReverbNote.find("other reverb data"), std::string::npos) << built.ReverbNote;
  EXPECT_NE(built.ReverbNote.find("Sample 02"), std::string::npos) << built.ReverbNote;
}

TEST(Collection, SchemaMigratesFromTheFirstVersionAndRefusesNewerOrForeignFiles) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/old.sqlite";
  {
    CollectionDb db;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    db.Db.reset(raw);
    db.Path = path;
    std::string error;
    ASSERT_TRUE(MigrateTo(db, 1, error)) << error;
    ASSERT_EQ(sqlite3_exec(raw, "INSERT INTO files(path, size, mtime, hash, form, fault, message, present, scanned)"
                                " VALUES('/x.syx', 1, 1, 1, 'singles', '', '', 1, 1)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(SchemaVersion(db), 1);
  }
  {
    CollectionDb db = Open(path, false);
    EXPECT_EQ(SchemaVersion(db), CollectionSchemaVersion);
    CollectionStats s;
    std::string error;
    ASSERT_TRUE(ReadStats(db, s, error)) << error;
    EXPECT_EQ(s.Files, 1) << "the first version's rows are kept";
    sqlite3_exec(db.Db.get(), "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
  }
  CollectionDb db;
  std::string error;
  EXPECT_FALSE(OpenCollection(db, path, false, error));
  EXPECT_NE(error.find("newer"), std::string::npos) << error;
  WriteFile(dir + "/foreign.sqlite", std::string(4096, 'x'));
  EXPECT_FALSE(OpenCollection(db, dir + "/foreign.sqlite", false, error));
  EXPECT_NE(error.find("not a collection"), std::string::npos) << error;
  EXPECT_FALSE(OpenCollection(db, dir + "/none.sqlite", false, error));
  EXPECT_FALSE(fs::exists(dir + "/none.sqlite")) << "asking never makes a collection";
  EXPECT_FALSE(OpenCollection(db, dir, true, error)) << "a folder is no collection";
}

TEST(Collection, FingerprintsLeaveTheNamesOut) {
  const SourceContents c = Contents(OwnData("own-patch.syx"));
  PatchData a = c.Patches.at(0).Data, renamed = a, retoned = a, changed = a;
  renamed[PatchNameOffset] = 5;
  retoned[UpperCommon] = 7;
  retoned[LowerCommon + 9] = 8;
  changed[PatchNameOffset + PatchNameLength] ^= 1;   // the first byte after the name
  EXPECT_EQ(SoundPrint(a), SoundPrint(renamed));
  EXPECT_NE(SoundPrint(a), SoundPrint(retoned));
  EXPECT_EQ(SoundPrintWithoutTones(a), SoundPrintWithoutTones(retoned));
  EXPECT_NE(SoundPrint(a), SoundPrint(changed));
  EXPECT_NE(SoundPrintWithoutTones(a), SoundPrintWithoutTones(changed));
}

// kill -9 at random moments of a first scan and of a rescan that changes
// every file: the database opens, passes its integrity check, and holds
// each file either as before or as after, never half of one.
TEST(Collection, KillDuringScanLeavesEachFileWhole) {
  const std::string dir = MakeTempDir();
  const std::string tree = dir + "/tree";
  fs::create_directories(tree);
  const Bytes base = ReadBytes(OwnData("own-bank.D50"));
  constexpr int Files = 120;
  // Version v of file i: every patch named "K<v> <i> <p>".
  auto write = [&](int version) {
    for (int i = 0; i < Files; ++i) {
      Bytes b = base;
      for (int p = 1; p <= 64; ++p) {
        const std::string name = "K" + std::to_string(version) + " " + std::to_string(i) + " " + std::to_string(p);
        for (int k = 0; k < PatchNameLength; ++k)
          b[static_cast<size_t>(PatchOffset(p) + PatchNameOffset + k)] =
              static_cast<uint8_t>(k < static_cast<int>(name.size()) ? NameCharset.find(name[static_cast<size_t>(k)]) : 0);
      }
      WriteFile(tree + "/f" + std::to_string(i) + ".D50", std::string(b.begin(), b.end()));
    }
  };
  auto scan = [&](const std::string& db) {
    ChildOptions o;
    o.Args = {D50Bank(), "collect", "add", tree, "--collection", db};
    o.Dir = dir;
    return Spawn(o, dir + "/out", dir + "/err");
  };
  // Each file's row and patches: the version they all carry, or -1 when mixed.
  auto check = [&](const std::string& db, int lowest) {
    if (!fs::exists(db)) return;   // killed before it made the file
    CollectionDb c = Open(db, false);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(c.Db.get(), "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
    sqlite3_finalize(s);
    ASSERT_EQ(sqlite3_prepare_v2(c.Db.get(),
                                 "SELECT f.path, COUNT(p.id), MIN(substr(p.name, 2, 1)), MAX(substr(p.name, 2, 1))"
                                 " FROM files f LEFT JOIN patches p ON p.file = f.id GROUP BY f.id",
                                 -1, &s, nullptr),
              SQLITE_OK);
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++rows;
      const std::string path = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      EXPECT_EQ(sqlite3_column_int(s, 1), 64) << path;
      const std::string lo = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
      const std::string hi = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
      EXPECT_EQ(lo, hi) << path << ": patches of two versions";
      EXPECT_GE(std::stoi(lo), lowest) << path;
    }
    sqlite3_finalize(s);
    if (lowest == 0) EXPECT_LE(rows, Files);
    else EXPECT_EQ(rows, Files) << "a rescan keeps every file";
    int orphans = -1;
    ASSERT_EQ(sqlite3_prepare_v2(c.Db.get(), "SELECT COUNT(*) FROM patches WHERE file NOT IN (SELECT id FROM files)",
                                 -1, &s, nullptr), SQLITE_OK);
    if (sqlite3_step(s) == SQLITE_ROW) orphans = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    EXPECT_EQ(orphans, 0);
  };
  write(0);
  // How long a whole scan takes here, for the moments to kill at.
  const std::string reference = dir + "/reference.sqlite";
  const double start = Now();
  ASSERT_EQ(Reap(scan(reference), 60), 0) << ReadFile(dir + "/err");
  const double whole = Now() - start;
  std::mt19937 random(24);
  constexpr int Trials = 15;
  for (int trial = 0; trial < Trials; ++trial) {
    SCOPED_TRACE("first scan, trial " + std::to_string(trial));
    const std::string db = dir + "/first" + std::to_string(trial) + ".sqlite";
    const int pid = scan(db);
    std::this_thread::sleep_for(std::chrono::duration<double>(whole * std::uniform_real_distribution<>(0.05, 1.0)(random)));
    kill(pid, SIGKILL);
    Reap(pid, 10);
    check(db, 0);
  }
  // Rescans: every file changes to version 1 while the scan runs over them.
  write(1);
  for (int trial = 0; trial < Trials; ++trial) {
    SCOPED_TRACE("rescan, trial " + std::to_string(trial));
    const std::string db = dir + "/again" + std::to_string(trial) + ".sqlite";
    fs::copy_file(reference, db);
    const int pid = scan(db);
    std::this_thread::sleep_for(std::chrono::duration<double>(whole * std::uniform_real_distribution<>(0.05, 1.0)(random)));
    kill(pid, SIGKILL);
    Reap(pid, 10);
    check(db, 0);
  }
}

// The real recordings, when they are there.
TEST(Collection, RecordedFiles) {
  const std::string bank = SharedData("robscoll-bank.syx");
  if (IsSkipped()) return;
  const std::string dir = MakeTempDir();
  CollectionDb db = Open(dir + "/c.sqlite");
  const ScanReport r = Scan(db, {fs::path(bank).parent_path().string()});
  EXPECT_TRUE(r.Refused.empty()) << r.Refused[0].Path << ": " << r.Refused[0].Message;
  EXPECT_GE(r.Patches, 64 + 64 + 1);
  for (const FixtureSet& set : FixtureSets()) {
    if (!set.Recorded) continue;
    EXPECT_FALSE(Find(db, set.PatchName).empty()) << set.PatchName;
    EXPECT_FALSE(Find(db, set.BankName1).empty()) << set.BankName1;
  }
}

TEST(Collection, CommandLine) {
  const TreeCopy t = MakeTree();
  Child c = Collect({"find", "x"}, t.Db);
  EXPECT_EQ(c.ExitCode, 1);
  EXPECT_NE(c.Err.find("collect add"), std::string::npos) << "says how to make one: " << c.Err;
  EXPECT_FALSE(fs::exists(t.Db));
  c = Collect({"add", t.Root, "--json"}, t.Db);
  ASSERT_EQ(c.ExitCode, 0) << c.Err;
  EXPECT_NE(c.Out.find("\"files\":12,\"new\":12"), std::string::npos) << c.Out;
  EXPECT_NE(c.Out.find("\"fault\":\"checksum\""), std::string::npos) << c.Out;
  c = Collect({"add", t.Root}, t.Db);
  EXPECT_NE(c.Out.find("refused  cut-off"), std::string::npos) << c.Out;
  EXPECT_NE(c.Out.find("12 files: 0 new, 0 changed, 12 unchanged"), std::string::npos) << c.Out;
  c = Collect({"find", "SPLIT", "--json"}, t.Db);
  EXPECT_EQ(c.Out, "[{\"name\":\"Split Lead\",\"upper\":\"Upper 10\",\"lower\":\"Lower 10\",\"file\":\"" + t.Root +
                       "/singles/split-224.syx\",\"slot\":1,\"form\":\"singles\",\"copies\":1,\"favourite\":false,"
                       "\"hidden\":false}]\n");
  c = Collect({"dupes", "--json"}, t.Db);
  EXPECT_EQ(c.ExitCode, 0);
  EXPECT_EQ(c.Out.substr(0, 13), "[{\"copies\":3,");
  c = Collect({"export-names", "brass"}, t.Db);
  EXPECT_EQ(c.Out, "Brass Pad 2\n") << "each sound once";
  c = Collect({"tag", "split", "lead"}, t.Db);
  EXPECT_EQ(c.Out, "1 sound(s) tagged \"lead\"\n");
  c = Collect({"export-names", "", "--tag", "lead"}, t.Db);
  EXPECT_EQ(c.Out, "Split Lead\n");
  c = Collect({"bank", t.Base + "/OUT.syx", "b patch"}, t.Db);
  ASSERT_EQ(c.ExitCode, 0) << c.Err;
  SyxImage image;
  std::string error;
  ASSERT_TRUE(ReadSyxFile(t.Base + "/OUT.syx", image, error)) << error;
  const SourceContents b = Contents(t.Root + "/banks/bank-b.syx");
  EXPECT_TRUE(std::equal(b.Patches[9].Data.begin(), b.Patches[9].Data.end(), image.BankData.begin() + PatchOffset(10)));
  c = Collect({"bank", t.Base + "/OUT.txt", "b patch"}, t.Db);
  EXPECT_EQ(c.ExitCode, 2);
  c = Collect({"bank", t.Base + "/NONE.D50", "no such name"}, t.Db);
  EXPECT_EQ(c.ExitCode, 1);
  EXPECT_FALSE(fs::exists(t.Base + "/NONE.D50"));
  c = Collect({"stats", "--json"}, t.Db);
  EXPECT_NE(c.Out.find("\"patches\":325,\"sounds\":194"), std::string::npos) << c.Out;
  EXPECT_EQ(Collect({"find", "x", "--frobnicate"}, t.Db).ExitCode, 2);
  EXPECT_EQ(Collect({"nothing"}, t.Db).ExitCode, 2);
  EXPECT_EQ(Collect({"add", t.Base + "/never"}, t.Db).ExitCode, 1);
  // The default place: $XDG_DATA_HOME.
  ChildOptions o;
  o.Args = {D50Bank(), "collect", "add", t.Root + "/singles"};
  o.Dir = t.Base;
  o.Env = {{"XDG_DATA_HOME", t.Base + "/data"}};
  EXPECT_EQ(RunChild(o).ExitCode, 0);
  EXPECT_TRUE(fs::exists(t.Base + "/data/d50edit/collection.sqlite"));
}

// On a terminal the scan shows a progress line (rewritten in place), then
// the summary; into a file or a pipe only the summary.
TEST(Collection, ProgressLineOnATerminal) {
  const TreeCopy t = MakeTree();
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string tool = D50Bank();
    execl(tool.c_str(), tool.c_str(), "collect", "add", t.Root.c_str(), "--collection", t.Db.c_str(), nullptr);
    _exit(127);
  }
  std::string screen;
  char buffer[4096];
  for (;;) {   // until the child has gone and the terminal says so
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    screen.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
  EXPECT_NE(screen.find("\rfiles 1  patches 64  refused 0  elapsed "), std::string::npos) << screen;
  EXPECT_NE(screen.find("12 files: 12 new"), std::string::npos) << screen;
  const Child piped = Collect({"add", t.Root}, t.Db);
  EXPECT_EQ(piped.Err, "");
}

namespace {

std::string Script(const std::vector<std::string>& steps) {
  return LibraryScript(steps) + "key Q\nidle\nkey Y\nwait 5000\n";
}

Flow RunLibrarian(const std::vector<std::string>& steps, const std::string& collection, bool midi = false) {
  Flow f;
  f.Dir = MakeTempDir();
  WriteFile(f.Dir + "/INITBANK.D50", ReadFile(OwnData("own-bank.D50")));
  std::vector<std::string> args{"--collection", collection};
  if (midi) args.insert(args.end(), {"--midi", "sim"});
  f.Run = RunHeadless(Script(steps), args, f.Dir);
  return f;
}

}  // namespace

// Open the collection, type part of a name, Return on the hit, Ins into a
// slot, save: the slot holds the hit's bytes.
TEST(Collection, LibrarianCopiesAHitIntoASlot) {
  const TreeCopy t = MakeTree();
  {
    CollectionDb db = Open(t.Db);
    Scan(db, {t.Root});
  }
  const Flow f = RunLibrarian({"key C", "type spl", "key ENTER", "key DOWN", "key DOWN", "key INS", "key INS",
                               "key S", "key D", "key S", "type OUT", "key ENTER"},
                              t.Db);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_TRUE(f.Has("msg", "FIND : SPL_  split-224.syx:1")) << f.Run.Transcript;
  EXPECT_TRUE(f.Has("bank", "1 1 FOUND"));
  const std::string out = f.File("OUT.D50");
  ASSERT_EQ(out.size(), static_cast<size_t>(BankSize));
  const SourceContents split = Contents(t.Root + "/singles/split-224.syx");
  EXPECT_TRUE(SameBytes(out.substr(PatchOffset(3), PatchSize),
                        std::string(split.Patches[0].Data.begin(), split.Patches[0].Data.end())));
  const std::string own = ReadFile(OwnData("own-bank.D50"));
  EXPECT_TRUE(SameBytes(out.substr(0, PatchOffset(3)), own.substr(0, PatchOffset(3))));
  EXPECT_TRUE(SameBytes(out.substr(PatchOffset(4)), own.substr(PatchOffset(4))));
}

// With audition on, the hit goes to the D-50's temporary area as Return
// puts it into the edit buffer, as a bank row's patch does.
TEST(Collection, LibrarianAuditionsTheHit) {
  const TreeCopy t = MakeTree();
  {
    CollectionDb db = Open(t.Db);
    Scan(db, {t.Root});
  }
  const Flow f = RunLibrarian({"key A", "key C", "type SPL", "key ENTER"}, t.Db, true);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  const SourceContents split = Contents(t.Root + "/singles/split-224.syx");
  const auto& p = split.Patches.at(0).Data;
  const auto dt1 = f.Sent("F0 41 00 14 12");
  ASSERT_GE(dt1.size(), 2u);
  EXPECT_EQ(dt1[dt1.size() - 2], HexBytes(BuildDt1(0, 0, std::span<const uint8_t>(p.data(), 224))));
  EXPECT_EQ(dt1.back(), HexBytes(BuildDt1(0, 224, std::span<const uint8_t>(p.data() + 224, 224))));
}

// The list: each sound once with its count, narrowed as letters come and
// widened by Backspace; pages; Esc back without a copy.
TEST(Collection, LibrarianListNarrowsAndPages) {
  const TreeCopy t = MakeTree();
  {
    CollectionDb db = Open(t.Db);
    Scan(db, {t.Root});
  }
  const Flow f = RunLibrarian({"key C", "type BRASS", "type X", "key BKSP", "key BKSP", "key BKSP", "key BKSP",
                               "key BKSP", "key BKSP", "type PATCH", "key PGDN", "key DOWN", "key ESC", "key INS"},
                              t.Db);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  const auto rows = f.Of("row");
  EXPECT_TRUE(InOrder(rows, {"C Brass Pad 2          3 brass-pad.mid:1"})) << f.Run.Transcript;
  EXPECT_TRUE(f.Has("msg", "FIND : BRASSX_  NOTHING FOUND"));
  EXPECT_TRUE(f.Has("bank", "1 0 FOUND"));
  EXPECT_TRUE(f.Has("bank", "1 194 FOUND")) << "all sounds again after Backspace";
  EXPECT_TRUE(f.Has("bank", "1 64 FOUND"));   // "B Patch NN"
  // PgDn: the second page, the cursor on its first row; Down: the next.
  EXPECT_TRUE(InOrder(rows, {"C B Patch 17             bank-b.syx:17", "C B Patch 18             bank-b.syx:18"}))
      << f.Run.Transcript;
  EXPECT_TRUE(f.Has("bank", "1 INITBANK")) << "Esc: the bank again";
  EXPECT_FALSE(f.Has("msg", "Insert  : <Ins>,  <Esc>")) << "nothing was copied";
}

TEST(Collection, LibrarianWithoutACollectionAndTheAddKey) {
  const std::string dir = MakeTempDir();
  const std::string db = dir + "/new/collection.sqlite";
  Flow f = RunLibrarian({"key C"}, db);
  EXPECT_TRUE(f.Has("msg", "No collection: B, or d50bank collect add DIR")) << f.Run.Transcript;
  EXPECT_FALSE(fs::exists(db));
  f = RunLibrarian({"key B", "key B", "key C", "type SAMPLE 1"}, db);
  EXPECT_TRUE(f.Has("msg", "BANK ADDED TO COLLECTION : 64 PATCHES")) << f.Run.Transcript;
  EXPECT_TRUE(f.Has("bank", "1 10 FOUND"));   // Sample 10 .. 19
  CollectionDb c = Open(db, false);
  CollectionStats s;
  std::string error;
  ASSERT_TRUE(ReadStats(c, s, error));
  EXPECT_EQ(s.Patches, 64) << "the same bank twice is one source";
  EXPECT_EQ(s.Forms, (std::vector<std::pair<std::string, int>>{{"bank in memory", 1}}));
}
