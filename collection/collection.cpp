#include "collection/collection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <set>

#include "editor/initbank.h"
#include "midi/smffile.h"
#include "platform/host/wholefile.h"

namespace fs = std::filesystem;

namespace {

// A prepared statement, finalized with the record.
struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
struct Statement {
  std::unique_ptr<sqlite3_stmt, StatementCloser> Handle;
  // Lends the raw pointer for the sqlite3 calls; the record keeps the ownership, so callers must
  // not finalize it.
  sqlite3_stmt* operator*() const { return Handle.get(); }
};

std::string DbError(sqlite3* db, const std::string& what) { return what + ": " + sqlite3_errmsg(db); }

bool Prepare(sqlite3* db, const char* sql, Statement& s, std::string& error) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    error = DbError(db, "the collection's database");
    return false;
  }
  s.Handle.reset(raw);
  return true;
}

// Runs one or more statements separated by semicolons and stops at the first that fails. A BEGIN
// that came before the failure stays open, so a caller that started a transaction has to roll it
// back.
bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    error = std::string("the collection's database: ") + (message ? message : "error");
    sqlite3_free(message);
    return false;
  }
  return true;
}

void BindText(sqlite3_stmt* s, int i, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers pass temporaries, such as the
  // result of Lower, which are gone before the statement is stepped.
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
std::string ColumnText(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  // SQL NULL comes back as a null pointer and becomes an empty string here.
  return t ? reinterpret_cast<const char*>(t) : "";
}

// Schema steps: Migrations[n] takes a database of version n to n + 1.
// Version 1: the source files, their patches (the 448 bytes apart, so that
// a pass over the patches reads only what it asks for) and the banks'
// reverb data; version 2: tags and the favourite and hidden flags, kept for
// the sound (its print) so that they survive a rescan of the files it lies
// in; version 3: a trigram index of the names, so that a search for a part
// of a name reads only the patches that hold it.
constexpr std::array<const char*, CollectionSchemaVersion> Migrations{
    "CREATE TABLE files("
    "  id INTEGER PRIMARY KEY,"
    "  path TEXT NOT NULL UNIQUE,"
    "  size INTEGER NOT NULL,"
    "  mtime INTEGER NOT NULL,"      // nanoseconds since the epoch
    "  hash INTEGER NOT NULL,"       // content hash
    "  form TEXT NOT NULL,"          // what the reader found
    "  fault TEXT NOT NULL,"         // '' or the kind of fault of a refused file
    "  message TEXT NOT NULL,"
    "  present INTEGER NOT NULL,"    // 0 once the file has vanished (its patches are gone)
    "  scanned INTEGER NOT NULL);"   // seconds since the epoch
    "CREATE TABLE reverbs(id INTEGER PRIMARY KEY, hash INTEGER NOT NULL UNIQUE, data BLOB NOT NULL);"
    "CREATE TABLE patches("
    "  id INTEGER PRIMARY KEY,"
    "  file INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,"
    "  position INTEGER NOT NULL,"
    "  from_bank INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  upper_name TEXT NOT NULL,"
    "  lower_name TEXT NOT NULL,"
    "  names TEXT NOT NULL,"         // the three names in lower case, for the search
    "  sound INTEGER NOT NULL,"      // print without the patch name
    "  sound_tones INTEGER NOT NULL,"   // print without the patch and tone names
    "  reverb INTEGER REFERENCES reverbs(id),"
    "  UNIQUE(file, position));"
    "CREATE TABLE patch_data(id INTEGER PRIMARY KEY REFERENCES patches(id) ON DELETE CASCADE,"
    "  data BLOB NOT NULL);"
    "CREATE INDEX patches_sound ON patches(sound);"
    "CREATE INDEX patches_sound_tones ON patches(sound_tones);",
    "CREATE TABLE tags(sound INTEGER NOT NULL, tag TEXT NOT NULL, PRIMARY KEY(sound, tag));"
    "CREATE TABLE flags(sound INTEGER PRIMARY KEY, favourite INTEGER NOT NULL DEFAULT 0,"
    "  hidden INTEGER NOT NULL DEFAULT 0);",
    "CREATE VIRTUAL TABLE patch_names USING fts5(names, content='patches', content_rowid='id',"
    "  tokenize='trigram');"
    "INSERT INTO patch_names(patch_names) VALUES('rebuild');"
    "CREATE TRIGGER patches_names_in AFTER INSERT ON patches BEGIN"
    "  INSERT INTO patch_names(rowid, names) VALUES(new.id, new.names); END;"
    "CREATE TRIGGER patches_names_out AFTER DELETE ON patches BEGIN"
    "  INSERT INTO patch_names(patch_names, rowid, names) VALUES('delete', old.id, old.names); END;",
};

// Gives 0 for a new, empty database and -1 when the number cannot be read, for instance because
// the file is not a database.
int UserVersion(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    version = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  return version;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
// Changes A to Z only. The stored search names and the text searched for both pass through here,
// which is what makes the search blind to case; the two must keep using the same rule.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

constexpr uint64_t FnvOffset = 14695981039346656037ull, FnvPrime = 1099511628211ull;

// A 64-bit FNV-1a hash over the patch with its name bytes left out, so a renamed copy gets the
// same print. With withoutTones the two tone names are left out as well. The prints are stored in
// the patches table and are the keys of tags and flags: a change to the bytes hashed or their
// order would cut existing tags off from their sounds.
int64_t PrintOf(const PatchData& patch, bool withoutTones) {
  uint64_t h = FnvOffset;
  for (int i = 0; i < PatchSize; ++i) {
    const bool name = i >= PatchNameOffset && i < PatchNameOffset + PatchNameLength;
    const bool tone = (i >= UpperCommon && i < UpperCommon + ToneNameLength) ||
                      (i >= LowerCommon && i < LowerCommon + ToneNameLength);
    if (name || (withoutTones && tone)) continue;
    h = (h ^ patch[static_cast<size_t>(i)]) * FnvPrime;
  }
  // SQLite integers are signed, so the 64 bits are kept as they are and about half the prints show
  // as negative.
  return static_cast<int64_t>(h);
}

// Sysex data bytes lie below 0x80. A patch that holds a higher byte is counted as incomplete by
// ReadSource and not stored.
bool SevenBit(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b < 0x80; });
}

int64_t Nanoseconds(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Used for files met in a folder walk only. A file named directly to ScanPaths is read whatever
// its extension.
bool IsCandidateName(const fs::path& path) {
  std::string ext = Lower(path.extension().string());
  return ext == ".syx" || ext == ".d50" || ext == ".mid" || ext == ".midi" || ext == ".smf";
}

// Questions read the file through a mapping, which copies no pages.
constexpr const char* ReadMapping = " PRAGMA mmap_size = 1073741824;";

// The statements a scan uses for every file, prepared once.
struct ScanStatements {
  // The statements are used again for each file, and their bindings survive a reset. A user
  // therefore has to bind each parameter anew, NULL included, before it steps.
  Statement FindFile, InsertFile, UpdateFile, TouchFile, DeletePatches, InsertPatch, InsertData, FindReverb,
      InsertReverb, Vanish, UnderRoot;
};

bool PrepareScan(sqlite3* db, ScanStatements& s, std::string& error) {
  return Prepare(db, "SELECT id, size, mtime, hash, present, fault, message FROM files WHERE path = ?", s.FindFile, error) &&
         // The same parameters for both: ?1 the path (a new file) or the id.
         Prepare(db,
                 "INSERT INTO files(path, size, mtime, hash, form, fault, message, present, scanned)"
                 " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8)",
                 s.InsertFile, error) &&
         Prepare(db,
                 "UPDATE files SET size = ?2, mtime = ?3, hash = ?4, form = ?5, fault = ?6, message = ?7,"
                 " present = 1, scanned = ?8 WHERE id = ?1",
                 s.UpdateFile, error) &&
         Prepare(db, "UPDATE files SET size = ?, mtime = ?, present = 1, scanned = ? WHERE id = ?", s.TouchFile, error) &&
         Prepare(db, "DELETE FROM patches WHERE file = ?", s.DeletePatches, error) &&
         Prepare(db,
                 "INSERT INTO patches(file, position, from_bank, name, upper_name, lower_name,"
                 " names, sound, sound_tones, reverb) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 s.InsertPatch, error) &&
         Prepare(db, "INSERT INTO patch_data(id, data) VALUES(?, ?)", s.InsertData, error) &&
         Prepare(db, "SELECT id FROM reverbs WHERE hash = ?", s.FindReverb, error) &&
         Prepare(db, "INSERT INTO reverbs(hash, data) VALUES(?, ?)", s.InsertReverb, error) &&
         Prepare(db, "UPDATE files SET present = 0, scanned = ? WHERE id = ?", s.Vanish, error) &&
         Prepare(db, "SELECT id, path FROM files WHERE present = 1 AND substr(path, 1, ?) = ?", s.UnderRoot, error);
}

struct FileRow {
  int64_t Id = 0, Size = 0, Mtime = 0, Hash = 0;
  bool Present = false;
  std::string Fault, Message;
};

// The return value tells whether the query worked, found whether the path has a row. An unknown
// path is thus true with found false, and row keeps the caller's defaults, an Id of 0 among them.
bool FindFileRow(ScanStatements& s, const std::string& path, FileRow& row, bool& found) {
  sqlite3_stmt* q = *s.FindFile;
  sqlite3_reset(q);
  BindText(q, 1, path);
  found = false;
  const int rc = sqlite3_step(q);
  if (rc == SQLITE_ROW) {
    found = true;
    row = FileRow{sqlite3_column_int64(q, 0), sqlite3_column_int64(q, 1), sqlite3_column_int64(q, 2),
                  sqlite3_column_int64(q, 3), sqlite3_column_int(q, 4) != 0, ColumnText(q, 5), ColumnText(q, 6)};
  }
  // The reset ends the read, so that no open query stands in the way of the write transaction that
  // may follow.
  sqlite3_reset(q);
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// For statements whose rows do not matter. The reset comes before the result is judged, so the
// statement can be bound again after a failure too; binding one that is still running is refused
// by SQLite.
bool Step(sqlite3* db, sqlite3_stmt* s, std::string& error) {
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    error = DbError(db, "the collection's database");
    return false;
  }
  return true;
}

// Stores a file's new contents in one transaction: its row, its patches
// (the old ones removed) and its bank's reverb data.
bool StoreFile(sqlite3* db, ScanStatements& s, const std::string& path, bool known, int64_t id,
               int64_t size, int64_t mtime, int64_t hash, const SourceContents& contents,
               const std::string& fault, const std::string& message, std::string& error) {
  // IMMEDIATE takes the write lock at the start. If another program is writing, the wait happens
  // here, before any row has been touched.
  if (!Exec(db, "BEGIN IMMEDIATE", error)) return false;
  const int64_t now = static_cast<int64_t>(time(nullptr));
  auto fail = [&]() {
    std::string ignored;
    Exec(db, "ROLLBACK", ignored);
    return false;
  };
  // Both statements share the numbers ?2 to ?8, so only ?1 differs: the id for an update, the path
  // for an insert.
  sqlite3_stmt* f = known ? *s.UpdateFile : *s.InsertFile;
  if (known) sqlite3_bind_int64(f, 1, id);
  else BindText(f, 1, path);
  sqlite3_bind_int64(f, 2, size);
  sqlite3_bind_int64(f, 3, mtime);
  sqlite3_bind_int64(f, 4, hash);
  BindText(f, 5, contents.Form);
  BindText(f, 6, fault);
  BindText(f, 7, message);
  sqlite3_bind_int64(f, 8, now);
  if (!Step(db, f, error)) return fail();
  if (known) {
    // Deleting the patch rows also removes their data rows by the foreign key's cascade and their
    // names from the search index by the trigger. The new patches get new ids, so an id held from
    // before the rescan no longer leads to this file's patch.
    sqlite3_bind_int64(*s.DeletePatches, 1, id);
    if (!Step(db, *s.DeletePatches, error)) return fail();
  } else {
    id = sqlite3_last_insert_rowid(db);
  }
  // 0 stands for no reverb data, as SQLite numbers these rows from 1.
  int64_t reverbId = 0;
  if (contents.HasReverb) {
    // Reverb data are shared: banks with the same area point to one row, found by its hash. With
    // ten copies of a bank the area is stored once.
    const int64_t rh = static_cast<int64_t>(ContentHash(contents.Reverb));
    sqlite3_stmt* f = *s.FindReverb;
    sqlite3_bind_int64(f, 1, rh);
    if (sqlite3_step(f) == SQLITE_ROW) reverbId = sqlite3_column_int64(f, 0);
    sqlite3_reset(f);
    if (reverbId == 0) {
      sqlite3_stmt* r = *s.InsertReverb;
      sqlite3_bind_int64(r, 1, rh);
      sqlite3_bind_blob(r, 2, contents.Reverb.data(), ReverbAreaSize, SQLITE_STATIC);
      if (!Step(db, r, error)) return fail();
      reverbId = sqlite3_last_insert_rowid(db);
    }
  }
  sqlite3_stmt* p = *s.InsertPatch;
  for (const SourcePatch& sp : contents.Patches) {
    const std::string name = Trimmed(NameText(sp.Data.data() + PatchNameOffset, PatchNameLength));
    const std::string upper = Trimmed(NameText(sp.Data.data() + UpperCommon, ToneNameLength));
    const std::string lower = Trimmed(NameText(sp.Data.data() + LowerCommon, ToneNameLength));
    sqlite3_bind_int64(p, 1, id);
    sqlite3_bind_int(p, 2, sp.Position);
    sqlite3_bind_int(p, 3, sp.FromBank ? 1 : 0);
    BindText(p, 4, name);
    BindText(p, 5, upper);
    BindText(p, 6, lower);
    // The tabs keep a search from matching across two names: with the name "AB" and the upper tone
    // "CD", the text "bc" finds nothing.
    BindText(p, 7, Lower(name + "\t" + upper + "\t" + lower));
    sqlite3_bind_int64(p, 8, SoundPrint(sp.Data));
    sqlite3_bind_int64(p, 9, SoundPrintWithoutTones(sp.Data));
    // Only a patch out of a bank is tied to reverb data; a single has none of its own. The NULL
    // has to be bound explicitly, else the reverb id bound for the patch before would still be in
    // place.
    if (sp.FromBank && reverbId != 0) sqlite3_bind_int64(p, 10, reverbId);
    else sqlite3_bind_null(p, 10);
    if (!Step(db, p, error)) return fail();
    sqlite3_stmt* data = *s.InsertData;
    // The data row takes the id the patch row has just been given. This is how ReadPatch joins the
    // two, so no other insert may come between them.
    sqlite3_bind_int64(data, 1, sqlite3_last_insert_rowid(db));
    // SQLITE_STATIC avoids a copy: the bytes belong to contents, which outlives the step, and the
    // pointer is bound anew for the next patch.
    sqlite3_bind_blob(data, 2, sp.Data.data(), PatchSize, SQLITE_STATIC);
    if (!Step(db, data, error)) return fail();
  }
  return Exec(db, "COMMIT", error) || fail();
}

// The file's row stays, marked as not present, while its patches are deleted. Should the file come
// back, ScanFile finds the row, sees Present false and reads the file again.
bool VanishFile(sqlite3* db, ScanStatements& s, int64_t id, std::string& error) {
  if (!Exec(db, "BEGIN IMMEDIATE", error)) return false;
  sqlite3_bind_int64(*s.Vanish, 1, static_cast<int64_t>(time(nullptr)));
  sqlite3_bind_int64(*s.Vanish, 2, id);
  sqlite3_bind_int64(*s.DeletePatches, 1, id);
  std::string ignored;
  if (!Step(db, *s.Vanish, error) || !Step(db, *s.DeletePatches, error)) {
    Exec(db, "ROLLBACK", ignored);
    return false;
  }
  return Exec(db, "COMMIT", error);
}

// One file of a scan: passed over when unchanged, else read and stored.
bool ScanFile(sqlite3* db, ScanStatements& s, const std::string& path, ScanReport& report,
              std::string& error) {
  ++report.Files;
  struct stat st{};
  // lstat looks at the entry itself, so a link is skipped here. ScanPaths has already replaced a
  // link named by the user with its target.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    ++report.Skipped;
    return true;
  }
  FileRow row;
  bool known = false;
  if (!FindFileRow(s, path, row, known)) {
    error = DbError(db, "the collection's database");
    return false;
  }
  const int64_t size = st.st_size, mtime = Nanoseconds(st);
  // An unchanged file that was refused earlier is reported again from its stored fault, so the
  // list of refused files is whole on each scan though the file is not read.
  auto unchanged = [&]() {
    ++report.Unchanged;
    if (!row.Fault.empty()) report.Refused.push_back({path, row.Fault, row.Message});
  };
  // First test: the same size and time, and the file is not even opened. Present must hold too,
  // since a vanished file's patches have been deleted and an untouched file that returns has to be
  // stored again.
  if (known && row.Present && row.Size == size && row.Mtime == mtime) {
    unchanged();
    return true;
  }
  std::vector<uint8_t> bytes;
  std::string readError;
  SourceContents contents;
  std::string fault, message;
  int64_t hash = 0;
  // The limit is 64 MiB. A file that cannot be read is still stored, with its fault and a hash of
  // 0, and no patches.
  if (!ReadWholeFile(path, bytes, readError, size_t{64} << 20)) {
    fault = "unreadable";
    message = readError;
  } else {
    hash = static_cast<int64_t>(ContentHash(bytes));
    // Second test, for a new time with the old bytes, as after a plain copy. The stored time is
    // brought up to date, so that the next scan can stop at the first test; the patches and their
    // ids stay.
    if (known && row.Present && row.Hash == hash && row.Size == static_cast<int64_t>(bytes.size())) {
      // Touched but not changed: only the time is new.
      if (!Exec(db, "BEGIN IMMEDIATE", error)) return false;
      sqlite3_stmt* t = *s.TouchFile;
      sqlite3_bind_int64(t, 1, size);
      sqlite3_bind_int64(t, 2, mtime);
      sqlite3_bind_int64(t, 3, static_cast<int64_t>(time(nullptr)));
      sqlite3_bind_int64(t, 4, row.Id);
      if (!Step(db, t, error) || !Exec(db, "COMMIT", error)) return false;
      unchanged();
      return true;
    }
    // A refused file must not leave half its patches behind, so what ReadSource had gathered
    // before the failure is dropped.
    if (!ReadSource(bytes, path, contents, fault, message)) contents = SourceContents{};
  }
  if (!fault.empty()) {
    contents.Form = "";
    report.Refused.push_back({path, fault, message});
  }
  if (!StoreFile(db, s, path, known, row.Id, size, mtime, hash, contents, fault, message, error))
    return false;
  // A file that vanished and came back has a row already and counts as changed, not as new.
  if (known) ++report.Changed;
  else ++report.New;
  report.Patches += static_cast<int>(contents.Patches.size());
  return true;
}

// The regular files under a folder, sorted: no links followed, hidden
// entries passed over.
void WalkFolder(const fs::path& root, std::vector<std::string>& files, ScanReport& report) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    std::error_code sec;
    // symlink_status does not follow links. A link is therefore neither a folder nor a regular
    // file below and ends up among the skipped.
    const fs::file_status st = entry.symlink_status(sec);
    if (!name.empty() && name[0] == '.') {
      // Has to be called before the iterator moves on; without it the walk would go down into the
      // hidden folder next.
      if (fs::is_directory(st)) it.disable_recursion_pending();
      ++report.Skipped;
      continue;
    }
    if (fs::is_directory(st)) continue;
    if (!fs::is_regular_file(st) || !IsCandidateName(entry.path())) {
      ++report.Skipped;
      continue;
    }
    files.push_back(entry.path().string());
  }
  // The directory order is up to the file system. Sorting makes the scan order, and with it the
  // ids new patches get, the same from run to run.
  std::sort(files.begin(), files.end());
}

// The patches of a vanished file are gone with it: every patch row is of a
// file that is there. A text of three characters or more is looked up in
// the names' trigram index, a shorter one read from every patch.
bool FilterClause(const HitFilter& filter, std::string& where) {
  where = " WHERE 1";
  // The index narrows the candidates first, and the instr test of the next line is then applied to
  // those alone. The parameters have fixed numbers: ?1 the text, ?2 the tag, ?3 the index phrase.
  if (filter.Text.size() >= 3) where += " AND p.id IN (SELECT rowid FROM patch_names WHERE patch_names MATCH ?3)";
  if (!filter.Text.empty()) where += " AND instr(p.names, ?1) > 0";
  if (!filter.Tag.empty()) where += " AND EXISTS(SELECT 1 FROM tags t WHERE t.sound = p.sound AND t.tag = ?2)";
  if (filter.Favourites) where += " AND EXISTS(SELECT 1 FROM flags g WHERE g.sound = p.sound AND g.favourite = 1)";
  if (!filter.WithHidden) where += " AND NOT EXISTS(SELECT 1 FROM flags g WHERE g.sound = p.sound AND g.hidden = 1)";
  return true;
}

// Has to follow the same conditions as FilterClause, because a parameter that is in the SQL but
// not bound counts as NULL and matches nothing.
void BindFilter(sqlite3_stmt* s, const HitFilter& filter) {
  if (!filter.Text.empty()) BindText(s, 1, Lower(filter.Text));
  if (filter.Text.size() >= 3) {   // one phrase: the text as it stands, quotes doubled
    std::string phrase = "\"";
    // Inside quotes the index takes the text literally and not as query words. The text 5" pad
    // becomes "5"" pad" as a phrase.
    for (char c : Lower(filter.Text)) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
    BindText(s, 3, phrase + "\"");
  }
  if (!filter.Tag.empty()) BindText(s, 2, filter.Tag);
}

constexpr const char* HitColumns =
    "SELECT p.id, p.name, p.upper_name, p.lower_name, f.path, f.form, p.position, p.from_bank, p.sound,"
    " (SELECT COUNT(*) FROM patches q WHERE q.sound = p.sound),"
    " COALESCE((SELECT favourite FROM flags g WHERE g.sound = p.sound), 0),"
    " COALESCE((SELECT hidden FROM flags g WHERE g.sound = p.sound), 0)"
    " FROM patches p JOIN files f ON f.id = p.file";

// Reads the columns by their place in HitColumns, so the two must change together. Copies is
// counted over the whole collection and not just over the patches the filter lets through; a sound
// without a flags row gives 0 for both flags.
PatchHit HitOf(sqlite3_stmt* s) {
  PatchHit h;
  h.Id = sqlite3_column_int64(s, 0);
  h.Name = ColumnText(s, 1);
  h.Upper = ColumnText(s, 2);
  h.Lower = ColumnText(s, 3);
  h.Path = ColumnText(s, 4);
  h.Form = ColumnText(s, 5);
  h.Position = sqlite3_column_int(s, 6);
  h.FromBank = sqlite3_column_int(s, 7) != 0;
  h.Sound = sqlite3_column_int64(s, 8);
  h.Copies = sqlite3_column_int(s, 9);
  h.Favourite = sqlite3_column_int(s, 10) != 0;
  h.Hidden = sqlite3_column_int(s, 11) != 0;
  return h;
}

}  // namespace

// sqlite3_close_v2 accepts statements that are still open and frees the connection once the last
// of them is finalized.
void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

std::string DefaultCollectionPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  // Only an absolute XDG_DATA_HOME is taken, as the base directory standard asks; a relative or
  // empty one falls back to HOME, and an empty HOME to the current folder.
  if (data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && home[0] ? home : ".") + "/.local/share";
  }
  return base + "/d50edit/collection.sqlite";
}

// Runs the steps from the database's own version up to the one asked for; a database already there
// is left alone. version must not exceed CollectionSchemaVersion, since it bounds the index into
// Migrations. A new file starts at 0 and goes through all the steps, one of version 2 only through
// Migrations[2].
bool MigrateTo(CollectionDb& db, int version, std::string& error) {
  sqlite3* d = db.Db.get();
  int have = UserVersion(d);
  if (have < 0) {
    error = db.Path + ": " + sqlite3_errmsg(d);
    return false;
  }
  // Refused before anything is changed: this program knows no steps for tables of a later schema.
  if (have > CollectionSchemaVersion) {
    error = db.Path + ": a collection of schema version " + std::to_string(have) +
            ", newer than this program's (" + std::to_string(CollectionSchemaVersion) + ")";
    return false;
  }
  while (have < version) {
    // Each step and its new version number in one transaction.
    const std::string step = std::string("BEGIN IMMEDIATE;") + Migrations[static_cast<size_t>(have)] +
                             "PRAGMA user_version = " + std::to_string(have + 1) + ";COMMIT;";
    if (!Exec(d, step.c_str(), error)) {
      std::string ignored;
      Exec(d, "ROLLBACK", ignored);
      error = db.Path + ": schema step " + std::to_string(have + 1) + ": " + error;
      return false;
    }
    ++have;
  }
  return true;
}

int SchemaVersion(CollectionDb& db) { return UserVersion(db.Db.get()); }

bool OpenCollection(CollectionDb& db, const std::string& path, bool create, std::string& error) {
  // Lets go of a collection opened earlier in the same record, so a failed open does not leave the
  // old one in use.
  db = CollectionDb{};
  db.Path = path;
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) {
    if (!create) {
      error = "no collection at " + path;
      return false;
    }
    std::error_code ec;
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
  } else if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Taken over before the result is looked at: SQLite usually hands out a connection even when
  // opening fails. It holds the error text and still has to be closed, so the message is built
  // before the reset.
  db.Db.reset(raw);
  if (rc != SQLITE_OK) {
    error = path + ": cannot open the collection: " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    db.Db.reset();
    return false;
  }
  sqlite3_busy_timeout(raw, 5000);   // a second program reading or scanning at the same time
  // WAL: a reader never waits for a scan, and a commit is one append; the
  // larger page cache keeps the indexes of a large collection in memory.
  if (!Exec(raw, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;"
                 " PRAGMA cache_size = -32768;", error) || !Exec(raw, ReadMapping, error)) {
    error = path + ": not a collection (" + error + ")";
    db.Db.reset();
    return false;
  }
  if (!MigrateTo(db, CollectionSchemaVersion, error)) {
    db.Db.reset();
    return false;
  }
  return true;
}

int64_t SoundPrint(const PatchData& patch) { return PrintOf(patch, false); }
int64_t SoundPrintWithoutTones(const PatchData& patch) { return PrintOf(patch, true); }

uint64_t ContentHash(std::span<const uint8_t> bytes) {
  uint64_t h = FnvOffset;
  for (uint8_t b : bytes) h = (h ^ b) * FnvPrime;
  return h;
}

// These words are stored in the fault column and grouped by ReadStats, so a renamed one would
// split the counts between old and new rows. None must stay empty, because the queries take an
// empty fault for a file that was read well.
std::string FaultName(SyxFault fault) {
  switch (fault) {
    case SyxFault::None: return "";
    case SyxFault::Empty: return "empty";
    case SyxFault::NotSysex: return "not-sysex";
    case SyxFault::NotD50: return "not-d50";
    case SyxFault::CutOff: return "cut-off";
    case SyxFault::BadMessage: return "bad-message";
    case SyxFault::BadChecksum: return "checksum";
    case SyxFault::BadAddress: return "address";
    case SyxFault::Cancelled: return "cancelled";
    case SyxFault::NoData: return "no-data";
  }
  return "unknown";
}

// Decides by content: MIDI and sysex are looked for first, then a bare bank by its exact size. The
// extension only picks the words for a refusal. A file of 34,000 bytes is wrong-size if it ends in
// .d50 and not-sysex otherwise.
bool ReadSource(std::span<const uint8_t> bytes, const std::string& name, SourceContents& out,
                std::string& fault, std::string& error) {
  out = SourceContents{};
  const std::string ext = Lower(fs::path(name).extension().string());
  // covered is the number of bank bytes the source supplied. Each of the bank's patches is judged
  // alone, so a dump with a gap still gives its whole patches; they keep their true positions, and
  // the rest only raise Incomplete.
  auto takeBank = [&](const Bank& bank, int covered) {
    for (int p = 1; p <= PatchesPerBank; ++p) {
      SourcePatch sp;
      std::copy_n(bank.begin() + PatchOffset(p), PatchSize, sp.Data.begin());
      sp.Position = p;
      sp.FromBank = true;
      if (SevenBit(sp.Data)) out.Patches.push_back(sp);
      else ++out.Incomplete;
    }
    // The reverb data count as whole when the bulk-dump part of them is.
    const auto area = std::span<const uint8_t>(bank.data() + ReverbAreaOffset, BulkDumpSize - ReverbAreaOffset);
    out.HasReverb = covered >= BulkDumpSize || SevenBit(area);
    if (out.HasReverb) std::copy_n(bank.begin() + ReverbAreaOffset, ReverbAreaSize, out.Reverb.begin());
  };
  if (!LooksLikeSmf(bytes) && !LooksLikeSyx(bytes)) {
    if (bytes.size() == static_cast<size_t>(BankSize)) {
      auto bank = std::make_unique<Bank>();
      std::copy(bytes.begin(), bytes.end(), bank->begin());
      takeBank(*bank, BankSize);
      out.Form = "d50";
      return true;
    }
    if (bytes.empty()) {
      fault = "empty";
      error = "empty file";
    } else if (ext == ".d50") {
      fault = "wrong-size";
      error = std::to_string(bytes.size()) + " bytes, not a .D50 bank (34944 bytes)";
    } else {
      fault = "not-sysex";
      error = "neither a .D50 bank, system exclusive nor a MIDI file";
    }
    return false;
  }
  auto image = std::make_unique<SyxImage>();
  std::string prefix;
  if (LooksLikeSmf(bytes)) {
    SmfSysex info;
    if (!ReadSmf(bytes, *image, info, error)) {
      fault = FaultName(image->Fault);
      return false;
    }
    prefix = "smf" + std::to_string(info.Format) + " ";
  } else if (!ReadSyx(bytes, *image, error)) {
    fault = FaultName(image->Fault);
    return false;
  }
  std::string form;
  if (image->HasBank) {
    takeBank(image->BankData, image->BankBytes);
    form = image->Handshake ? "handshake" : "dump";
  }
  for (size_t i = 0; i < image->Patches.size(); ++i) {
    SourcePatch sp;
    sp.Data = image->Patches[i];
    sp.Position = static_cast<int>(i) + 1;
    // A single counts only when its full length arrived. Position is its place in the file, so an
    // incomplete second patch leaves the third as number 3.
    if (image->PatchBytes[i] == PatchSize && SevenBit(sp.Data)) out.Patches.push_back(sp);
    else ++out.Incomplete;
  }
  if (!image->Patches.empty()) form += form.empty() ? "singles" : "+singles";
  // The parts join into one text: a MIDI file of format 1 with a bank and loose patches gives
  // "smf1 dump+singles".
  out.Form = prefix + form;
  return true;
}

bool ScanPaths(CollectionDb& db, const std::vector<std::string>& paths, ScanReport& report,
               ScanProgress progress, std::string& error) {
  sqlite3* d = db.Db.get();
  // A scan writes: a mapping of the file would only hold its pages in the
  // program's memory.
  struct Mapping {
    sqlite3* Db;
    // Turns the mapping on again on each way out, the early returns included. It is a setting of
    // the connection, which goes on serving questions after the scan.
    ~Mapping() {
      std::string ignored;
      Exec(Db, ReadMapping, ignored);
    }
  } mapping{d};
  if (!Exec(d, "PRAGMA mmap_size = 0", error)) return false;
  ScanStatements s;
  if (!PrepareScan(d, s, error)) return false;
  for (const std::string& given : paths) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(given, ec).lexically_normal();
    // The path is made absolute and normal, and a trailing slash is dropped: "/music/" and
    // "/music/a/.." both become "/music". Stored paths thus do not depend on how the folder was
    // written.
    std::string root = absolute.string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::vector<std::string> files;
    struct stat st{};
    const bool exists = stat(root.c_str(), &st) == 0;   // a named path is followed if it is a link
    const bool folder = exists && S_ISDIR(st.st_mode);
    if (folder) {
      WalkFolder(root, files, report);
    } else if (exists && S_ISREG(st.st_mode)) {
      const fs::path real = fs::canonical(root, ec);   // a named link: the file it points to
      // The file is stored under its real path, so naming a link to it does not make a second
      // entry.
      if (!ec) root = real.string();
      files.push_back(root);
    } else if (exists) {
      ++report.Skipped;
    }
    for (const std::string& f : files) {
      if (!ScanFile(d, s, f, report, error)) return false;
      if (progress) progress(report);
    }
    // What the collection holds under the path that this walk did not find:
    // gone, or no longer a file it reads (a link now, hidden).
    const std::set<std::string> seen(files.begin(), files.end());
    // With the slash, a scan of /music does not take files of /music2 for its own.
    const std::string prefix = folder ? root + "/" : root;
    sqlite3_stmt* u = *s.UnderRoot;
    sqlite3_bind_int(u, 1, static_cast<int>(prefix.size()));
    BindText(u, 2, prefix);
    // Collected in full before anything vanishes, since VanishFile changes the rows this query
    // reads and commits in between.
    std::vector<std::pair<int64_t, std::string>> under;
    while (sqlite3_step(u) == SQLITE_ROW) under.emplace_back(sqlite3_column_int64(u, 0), ColumnText(u, 1));
    sqlite3_reset(u);
    bool any = !files.empty();
    for (const auto& [id, path] : under) {
      // For a path that is not a folder only the entry with exactly this path is meant.
      if (!folder && path != root) continue;
      any = true;
      if (seen.count(path)) continue;
      if (!VanishFile(d, s, id, error)) return false;
      ++report.Vanished;
    }
    // A named file that is gone but was in the collection has just been counted as vanished.
    // Missing is for paths that neither the disk nor the collection knows.
    if (!exists && !any) report.Missing.push_back(given);
  }
  return true;
}

// Stores a bank from memory as if it were a file. The made-up path holds the name and the hash of
// the content: the same bank under the same name is stored once, while an edited one gets a new
// path and stands beside the old. Such a path does not begin with a slash, so scans of folders
// leave it alone.
bool AddBankImage(CollectionDb& db, const Bank& bank, const std::string& name, int& patches,
                  std::string& error) {
  sqlite3* d = db.Db.get();
  ScanStatements s;
  if (!PrepareScan(d, s, error)) return false;
  const uint64_t hash = ContentHash(bank);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  const std::string path = "librarian:" + Trimmed(name) + ":" + hex;
  FileRow row;
  bool known = false;
  if (!FindFileRow(s, path, row, known)) {
    error = DbError(d, "the collection's database");
    return false;
  }
  SourceContents contents;
  std::string fault, message;
  // The made-up name only supplies an extension; the bank's size is what leads ReadSource to take
  // it as a bare bank.
  ReadSource(std::span<const uint8_t>(bank.data(), bank.size()), "bank.d50", contents, fault, message);
  contents.Form = "bank in memory";
  // Set before the early return, so the caller gets the count for a bank that was already there
  // too.
  patches = static_cast<int>(contents.Patches.size());
  if (known && row.Present) return true;
  return StoreFile(d, s, path, known, row.Id, BankSize, 0, static_cast<int64_t>(hash), contents, "", "", error);
}

// Builds the SQL from the filter and binds its texts as parameters, so quotes in a search text
// cannot change the statement. The order, by name without regard to case, then path and position,
// also decides which patches BuildBank takes and in which slots.
bool FindPatches(CollectionDb& db, const HitFilter& filter, std::vector<PatchHit>& hits,
                 std::string& error) {
  hits.clear();
  std::string where;
  FilterClause(filter, where);
  std::string sql = std::string(HitColumns) + where;
  if (filter.OncePerSound)
    sql += " AND p.id = (SELECT MIN(q.id) FROM patches q WHERE q.sound = p.sound)";
  sql += " ORDER BY p.name COLLATE NOCASE, f.path, p.position";
  // A limit of 0 or less means no limit.
  if (filter.Limit > 0) sql += " LIMIT " + std::to_string(filter.Limit);
  Statement s;
  if (!Prepare(db.Db.get(), sql.c_str(), s, error)) return false;
  BindFilter(*s, filter);
  int rc;
  while ((rc = sqlite3_step(*s)) == SQLITE_ROW) hits.push_back(HitOf(*s));
  if (rc != SQLITE_DONE) {
    error = DbError(db.Db.get(), "the collection's database");
    return false;
  }
  return true;
}

bool FindDuplicates(CollectionDb& db, bool ignoreTones, std::vector<DuplicateGroup>& groups,
                    std::string& error) {
  groups.clear();
  sqlite3* d = db.Db.get();
  // The files' paths once, then every patch in one pass in the table's
  // order, grouped here by print.
  std::unordered_map<int64_t, std::pair<std::string, std::string>> files;
  Statement f;
  if (!Prepare(d, "SELECT id, path, form FROM files WHERE present = 1", f, error)) return false;
  while (sqlite3_step(*f) == SQLITE_ROW) files[sqlite3_column_int64(*f, 0)] = {ColumnText(*f, 1), ColumnText(*f, 2)};
  // Every patch's print, place and names in one pass in the table's order,
  // sorted here; only the groups of two or more become hits.
  struct Row {
    int64_t Print = 0, Id = 0, File = 0;
    int32_t Position = 0;
    bool FromBank = false;
    std::array<char, PatchNameLength + 1> Name{};
    std::array<char, ToneNameLength + 1> Upper{}, Lower{};
  };
  auto copyText = [](sqlite3_stmt* q, int column, auto& to) {
    const unsigned char* t = sqlite3_column_text(q, column);
    // One byte is held back, and the arrays start out zeroed, so a text cut to fit still ends in a
    // zero. The names are read as C strings further down. Fixed arrays also spare three
    // allocations for each patch.
    const int n = std::min(sqlite3_column_bytes(q, column), static_cast<int>(to.size()) - 1);
    if (t != nullptr) std::copy_n(t, n, to.begin());
  };
  std::vector<Row> rows;
  const std::string sql = std::string("SELECT ") + (ignoreTones ? "sound_tones" : "sound") +
                          ", id, file, position, from_bank, name, upper_name, lower_name FROM patches ORDER BY id";
  Statement s;
  if (!Prepare(d, sql.c_str(), s, error)) return false;
  int rc;
  while ((rc = sqlite3_step(*s)) == SQLITE_ROW) {
    Row& r = rows.emplace_back();
    r.Print = sqlite3_column_int64(*s, 0);
    r.Id = sqlite3_column_int64(*s, 1);
    r.File = sqlite3_column_int64(*s, 2);
    r.Position = sqlite3_column_int(*s, 3);
    r.FromBank = sqlite3_column_int(*s, 4) != 0;
    copyText(*s, 5, r.Name);
    copyText(*s, 6, r.Upper);
    copyText(*s, 7, r.Lower);
  }
  if (rc != SQLITE_DONE) {
    error = DbError(d, "the collection's database");
    return false;
  }
  // The rows come in id order: a stable sort by print keeps it in a group.
  std::vector<std::pair<int64_t, uint32_t>> order(rows.size());
  // The row's index is the second sort key. Equal prints therefore stay in id order, although
  // std::sort itself promises no such thing.
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = {rows[i].Print, i};
  std::sort(order.begin(), order.end());
  for (size_t i = 0; i < order.size();) {
    // end runs to the first entry with another print. With the prints 5, 5, 8 the first group
    // spans 0 to 2 and is kept; 8 stands alone and is passed over.
    size_t end = i + 1;
    while (end < order.size() && order[end].first == order[i].first) ++end;
    if (end - i > 1) {
      DuplicateGroup& g = groups.emplace_back();
      g.Sound = order[i].first;
      g.Places.reserve(end - i);
      for (size_t k = i; k < end; ++k) {
        const Row& r = rows[order[k].second];
        PatchHit& h = g.Places.emplace_back();
        h.Id = r.Id;
        // This is the print that was grouped by: with ignoreTones it is the one without the tone
        // names, which is not the key of tags and flags. The favourite and hidden flags are not
        // filled in here.
        h.Sound = r.Print;
        h.Copies = static_cast<int>(end - i);
        h.Name = r.Name.data();
        h.Upper = r.Upper.data();
        h.Lower = r.Lower.data();
        h.Position = r.Position;
        h.FromBank = r.FromBank;
        const auto& file = files[r.File];
        h.Path = file.first;
        h.Form = file.second;
      }
      std::sort(g.Places.begin(), g.Places.end(), [](const PatchHit& a, const PatchHit& b) {
        return a.Path != b.Path ? a.Path < b.Path : a.Position < b.Position;
      });
    }
    i = end;
  }
  // The largest groups come first, and equal sizes go by the name of their first place. The places
  // have to be sorted before this, as front() depends on their order.
  std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
    if (a.Places.size() != b.Places.size()) return a.Places.size() > b.Places.size();
    return a.Places.front().Name < b.Places.front().Name;
  });
  return true;
}

namespace {
// Collects the prints completely and finalizes its query before returning. The callers then write
// to tags or flags, the very tables the filter may be reading.
bool SoundsOf(CollectionDb& db, const HitFilter& filter, std::vector<int64_t>& sounds, std::string& error) {
  std::string where;
  FilterClause(filter, where);
  const std::string sql = "SELECT DISTINCT p.sound FROM patches p" + where;
  Statement s;
  if (!Prepare(db.Db.get(), sql.c_str(), s, error)) return false;
  BindFilter(*s, filter);
  while (sqlite3_step(*s) == SQLITE_ROW) sounds.push_back(sqlite3_column_int64(*s, 0));
  return true;
}

// Runs one statement for each sound in a single transaction: all of them take effect or none, and
// a thousand sounds cost one commit. An empty text is not bound, because the flag statement has no
// ?2.
bool ForEachSound(CollectionDb& db, const std::vector<int64_t>& sounds, const char* sql,
                  const std::string& text, std::string& error) {
  sqlite3* d = db.Db.get();
  Statement s;
  if (!Prepare(d, sql, s, error) || !Exec(d, "BEGIN IMMEDIATE", error)) return false;
  for (int64_t sound : sounds) {
    sqlite3_bind_int64(*s, 1, sound);
    if (!text.empty()) BindText(*s, 2, text);
    if (!Step(d, *s, error)) {
      std::string ignored;
      Exec(d, "ROLLBACK", ignored);
      return false;
    }
  }
  return Exec(d, "COMMIT", error);
}
}  // namespace

bool TagSounds(CollectionDb& db, const HitFilter& filter, const std::string& tag, bool remove,
               int& count, std::string& error) {
  std::vector<int64_t> sounds;
  if (!SoundsOf(db, filter, sounds, error)) return false;
  // The number of sounds the filter chose. One that already had the tag, or lacked it on removal,
  // is counted as well.
  count = static_cast<int>(sounds.size());
  return ForEachSound(db, sounds,
                      remove ? "DELETE FROM tags WHERE sound = ?1 AND tag = ?2"
                             : "INSERT OR IGNORE INTO tags(sound, tag) VALUES(?1, ?2)",
                      tag, error);
}

bool FlagSounds(CollectionDb& db, const HitFilter& filter, SoundFlag flag, bool on, int& count,
                std::string& error) {
  HitFilter all = filter;
  all.WithHidden = true;   // a hidden sound can be shown again
  std::vector<int64_t> sounds;
  if (!SoundsOf(db, all, sounds, error)) return false;
  count = static_cast<int>(sounds.size());
  const std::string column = flag == SoundFlag::Favourite ? "favourite" : "hidden";
  // The upsert touches one column only, so hiding a favourite leaves it a favourite; in a new row
  // the other flag takes its default of 0. The column name is one of two fixed words, so it can be
  // put into the text.
  const std::string sql = "INSERT INTO flags(sound, " + column + ") VALUES(?1, " + (on ? "1" : "0") +
                          ") ON CONFLICT(sound) DO UPDATE SET " + column + " = " + (on ? "1" : "0");
  return ForEachSound(db, sounds, sql.c_str(), "", error);
}

// Runs the counts one after another and stops at the first that cannot be prepared. Files counts
// the present ones that were read well, Refused the present ones with a fault; Forms and Faults
// break these two numbers down.
bool ReadStats(CollectionDb& db, CollectionStats& stats, std::string& error) {
  sqlite3* d = db.Db.get();
  stats = CollectionStats{};
  stats.Version = UserVersion(d);
  auto number = [&](const char* sql, int& out) {
    Statement s;
    if (!Prepare(d, sql, s, error)) return false;
    if (sqlite3_step(*s) == SQLITE_ROW) out = sqlite3_column_int(*s, 0);
    return true;
  };
  auto pairs = [&](const char* sql, std::vector<std::pair<std::string, int>>& out) {
    Statement s;
    if (!Prepare(d, sql, s, error)) return false;
    while (sqlite3_step(*s) == SQLITE_ROW) out.emplace_back(ColumnText(*s, 0), sqlite3_column_int(*s, 1));
    return true;
  };
  constexpr const char* Present = " FROM patches p";
  const std::string patches = std::string("SELECT COUNT(*)") + Present;
  const std::string sounds = std::string("SELECT COUNT(DISTINCT p.sound)") + Present;
  const std::string soundsTones = std::string("SELECT COUNT(DISTINCT p.sound_tones)") + Present;
  return number("SELECT COUNT(*) FROM files WHERE present = 1 AND fault = ''", stats.Files) &&
         number("SELECT COUNT(*) FROM files WHERE present = 0", stats.Vanished) &&
         number("SELECT COUNT(*) FROM files WHERE present = 1 AND fault <> ''", stats.Refused) &&
         number(patches.c_str(), stats.Patches) && number(sounds.c_str(), stats.Sounds) &&
         number(soundsTones.c_str(), stats.SoundsWithoutTones) &&
         number("SELECT COUNT(*) FROM flags WHERE favourite = 1", stats.Favourites) &&
         number("SELECT COUNT(*) FROM flags WHERE hidden = 1", stats.Hidden) &&
         number("SELECT COUNT(DISTINCT tag) FROM tags", stats.Tags) &&
         pairs("SELECT form, COUNT(*) FROM files WHERE present = 1 AND fault = '' GROUP BY form ORDER BY form", stats.Forms) &&
         pairs("SELECT fault, COUNT(*) FROM files WHERE present = 1 AND fault <> '' GROUP BY fault ORDER BY fault", stats.Faults);
}

bool ReadPatch(CollectionDb& db, int64_t id, PatchData& patch, bool& hasReverb,
               std::array<uint8_t, ReverbAreaSize>& reverb, std::string& error) {
  Statement s;
  if (!Prepare(db.Db.get(),
               "SELECT d.data, r.data FROM patches p JOIN patch_data d ON d.id = p.id"
               " LEFT JOIN reverbs r ON r.id = p.reverb WHERE p.id = ?", s,
               error))
    return false;
  sqlite3_bind_int64(*s, 1, id);
  // The length is tested as well as the row, since the copy below takes PatchSize bytes whatever
  // the blob holds.
  if (sqlite3_step(*s) != SQLITE_ROW || sqlite3_column_bytes(*s, 0) != PatchSize) {
    error = "patch " + std::to_string(id) + " is not in the collection";
    return false;
  }
  std::copy_n(static_cast<const uint8_t*>(sqlite3_column_blob(*s, 0)), PatchSize, patch.begin());
  // Without reverb data the outer join gives NULL, whose length is 0. reverb then keeps its old
  // content, so callers have to look at hasReverb first.
  hasReverb = sqlite3_column_bytes(*s, 1) == ReverbAreaSize;
  if (hasReverb) std::copy_n(static_cast<const uint8_t*>(sqlite3_column_blob(*s, 1)), ReverbAreaSize, reverb.begin());
  return true;
}

bool BuildBank(CollectionDb& db, const HitFilter& filter, BuiltBank& out, std::string& error) {
  HitFilter once = filter;
  // No sound fills two slots, and there are never more hits than slots.
  once.OncePerSound = true;
  once.Limit = PatchesPerBank;
  std::vector<PatchHit> hits;
  if (!FindPatches(db, once, hits, error)) return false;
  // The init bank lies underneath, so slots beyond the last hit keep its patches.
  MakeInitBank(out.Data);
  out.Used.clear();
  std::array<uint8_t, ReverbAreaSize> reverb{}, chosen{};
  int chosenSlot = 0;            // the hit whose reverb data the bank takes
  bool chosenFromType = false;   // chosen because its reverb type needs them
  std::vector<int> needOther;    // slots of types 17..32 whose reverb data differ
  std::vector<std::pair<int, std::array<uint8_t, ReverbAreaSize>>> needing;
  int slot = 0;
  for (const PatchHit& h : hits) {
    PatchData patch;
    bool hasReverb = false;
    if (!ReadPatch(db, h.Id, patch, hasReverb, reverb, error)) return false;
    ++slot;
    std::copy(patch.begin(), patch.end(), out.Data.begin() + PatchOffset(slot));
    out.Used.push_back(h);
    const bool needs = patch[ReverbTypeOffset] >= FirstBankReverbType;
    if (hasReverb && needs) needing.emplace_back(slot, reverb);
    // A bank has room for one set of reverb data. The first patch that brings some is taken for
    // now, and the first whose reverb type needs them replaces it for good. If slots 1, 4 and 6
    // bring data and only 4 and 6 need them, slot 1 is chosen, then slot 4, and slot 6 changes
    // nothing.
    if (hasReverb && (chosenSlot == 0 || (needs && !chosenFromType))) {
      chosen = reverb;
      chosenSlot = slot;
      chosenFromType = needs;
    }
  }
  auto slotName = [&](int s) {
    const PatchHit& h = out.Used[static_cast<size_t>(s - 1)];
    return std::to_string(s) + " (" + h.Name + ", " + h.Path + ":" + std::to_string(h.Position) + ")";
  };
  if (chosenSlot == 0) {
    out.ReverbNote = "reverb data: the init bank's (no patch came from a bank)";
    return true;
  }
  std::copy(chosen.begin(), chosen.end(), out.Data.begin() + ReverbAreaOffset);
  out.ReverbNote = "reverb data: those of the bank of patch " + slotName(chosenSlot);
  // Compared only now, as the choice could still change during the loop. Slots whose data are
  // equal to the chosen ones sound right and are not named.
  for (const auto& [s, data] : needing)
    if (data != chosen) needOther.push_back(s);
  if (!needOther.empty()) {
    out.ReverbNote += "; patches with reverb types 17-32 that came with other reverb data:";
    for (int s : needOther) out.ReverbNote += " " + slotName(s);
  }
  return true;
}

bool LoadSoundList(CollectionDb& db, std::vector<ListSound>& list, std::string& error) {
  list.clear();
  sqlite3* d = db.Db.get();
  std::unordered_set<int64_t> hidden;
  Statement h;
  if (!Prepare(d, "SELECT sound FROM flags WHERE hidden = 1", h, error)) return false;
  while (sqlite3_step(*h) == SQLITE_ROW) hidden.insert(sqlite3_column_int64(*h, 0));
  // One pass over the patches in id order: the first place of a sound
  // gives its row, the later ones their names and the count.
  Statement s;
  if (!Prepare(d, "SELECT sound, id, name FROM patches ORDER BY id", s, error)) return false;
  std::unordered_map<int64_t, size_t> rowOf;
  int rc;
  while ((rc = sqlite3_step(*s)) == SQLITE_ROW) {
    const int64_t sound = sqlite3_column_int64(*s, 0);
    if (!hidden.empty() && hidden.count(sound)) continue;
    const std::string name = ColumnText(*s, 2);
    const std::string lower = Lower(name);
    // One lookup does both jobs: a new sound gets the index its row is about to have, a known one
    // gives the index of its row.
    const auto [at, added] = rowOf.try_emplace(sound, list.size());
    if (added) {
      ListSound l;
      l.PatchId = sqlite3_column_int64(*s, 1);
      // Padding with blanks gives the keys one length, so comparing the arrays sorts a short name
      // before a longer one that starts with it.
      l.Name.fill(' ');
      l.Key.fill(' ');
      for (size_t i = 0; i < name.size() && i < l.Name.size(); ++i) {
        l.Name[i] = name[i];
        l.Key[i] = lower[i];
      }
      l.Names = lower;
      list.push_back(std::move(l));
      continue;
    }
    ListSound& l = list[at->second];
    ++l.Copies;
    // Each name once; a comma never stands in a D-50 name.
    bool known = false;
    // A hit counts only as a whole entry, between commas or the ends. In "slap bass,pad" the name
    // "bass" is found at 5 but follows a blank, so the search goes on and "bass" is added.
    for (size_t at = l.Names.find(lower); at != std::string::npos && !known; at = l.Names.find(lower, at + 1)) {
      const size_t after = at + lower.size();
      known = (at == 0 || l.Names[at - 1] == ',') && (after == l.Names.size() || l.Names[after] == ',');
    }
    if (!known) {
      l.Names += ',';
      l.Names += lower;
    }
  }
  if (rc != SQLITE_DONE) {
    error = DbError(d, "the collection's database");
    return false;
  }
  // Sounds with the same name are ordered by patch id, so the list looks the same each time it is
  // loaded.
  std::sort(list.begin(), list.end(), [](const ListSound& a, const ListSound& b) {
    return a.Key != b.Key ? a.Key < b.Key : a.PatchId < b.PatchId;
  });
  return true;
}

bool PatchSource(CollectionDb& db, int64_t id, std::string& source, std::string& error) {
  Statement s;
  if (!Prepare(db.Db.get(), "SELECT f.path, p.position FROM patches p JOIN files f ON f.id = p.file WHERE p.id = ?",
               s, error))
    return false;
  sqlite3_bind_int64(*s, 1, id);
  if (sqlite3_step(*s) != SQLITE_ROW) {
    error = "patch " + std::to_string(id) + " is not in the collection";
    return false;
  }
  std::string path = ColumnText(*s, 0);
  if (path.rfind("librarian:", 0) == 0) {
    // Skips the 10 characters of "librarian:" and cuts at the last colon, where the hash begins,
    // so a colon within the bank's name survives. Position 7 of "librarian:LIVE:" plus its hash
    // gives "LIVE:7".
    path = path.substr(10, path.rfind(':') - 10);
  } else {
    path = fs::path(path).filename().string();
  }
  source = path + ":" + std::to_string(sqlite3_column_int(*s, 1));
  return true;
}
