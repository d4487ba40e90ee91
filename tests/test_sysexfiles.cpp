// .syx files in the librarian: what each kind of file does to the banks and
// the EditBuffer, the faults that change nothing, the dialogs and their
// directory listing, saves that fail without harming the old file (in-process,
// with fault injection); then the whole flows through d50edit --headless,
// checked on their transcripts and on the files they leave, against d50bank
// and the real recordings, and a save into a real full file system (a small
// tmpfs mounted for the test).
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/sysexfiles.h"
#include "midi/d50sysex.h"
#include "tests/library_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes Append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A bank's one-way dump as the D-50 sends it.
Bytes BankDump(const Bank& bank, uint8_t unit = 0) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(WriteSyxBank(bank, unit, out, error)) << error;
  return out;
}
// The same bank as a recorded handshake dump: WSD, DAT packets of 256 bytes
// each answered with ACK, EOD.
Bytes HandshakeDump(const Bank& bank) {
  Bytes out = BuildWsd(0);
  out = Append(out, BuildAck(0));
  for (int at = 0; at < BulkDumpSize; at += 256) {
    const int n = std::min(256, BulkDumpSize - at);
    out = Append(out, BuildDat(0, BulkDumpAddress + at, std::span<const uint8_t>(bank.data() + at, n)));
    out = Append(out, BuildAck(0));
  }
  return Append(out, BuildEod(0));
}
PatchData PatchOf(const Bank& bank, int p) {
  PatchData patch;
  std::copy_n(bank.begin() + PatchOffset(p), PatchSize, patch.begin());
  return patch;
}
// Patches first..first+count-1 of a bank as single temporary-area patches.
Bytes SinglePatches(const Bank& bank, int first, int count) {
  Bytes out;
  for (int p = first; p < first + count; ++p) {
    Bytes one;
    std::string error;
    EXPECT_TRUE(WriteSyxPatch(PatchOf(bank, p), 0, one, error)) << error;
    out = Append(out, one);
  }
  return out;
}
// What a bank dump gives: the bulk-dump area, the rest 0x80.
Bank AsDumped(const Bank& bank) {
  Bank b = bank;
  std::fill(b.begin() + BulkDumpSize, b.end(), ShortDumpFill);
  return b;
}
Bank WithPatches(Bank bank, const Bank& from, int fromFirst, int slot, int count) {
  for (int i = 0; i < count; ++i)
    std::copy_n(from.begin() + PatchOffset(fromFirst + i), PatchSize, bank.begin() + PatchOffset(slot + i));
  return bank;
}

// In-process: the library in a fresh directory, the file written there, the
// keys fed one at a time as the program waits.
struct LoadRun {
  std::string Dir;
};
LoadRun LoadThroughDialog(const Bytes& file, std::vector<uint16_t> afterName = {}) {
  LoadRun r;
  r.Dir = StartLibrary();
  WriteFile(r.Dir + "/IN.SYX", Text(file));
  std::vector<uint16_t> keys{'L', 'I', 'N', KeyReturn};
  keys.insert(keys.end(), afterName.begin(), afterName.end());
  FeedKeys(keys);
  return r;
}

// Each kind of file, loaded into bank 2 with the cursor on a given slot.
TEST(SysexFiles, EachKindOfFileGoesWhereItBelongs) {
  const Bank one = PatternBank(1), two = PatternBank(2), src = PatternBank(9);
  const Bytes dump = BankDump(src);
  const Bytes threeMessages(dump.begin(), dump.begin() + 3 * 266);
  Bank shortDump = AsDumped(src);
  std::fill(shortDump.begin() + 3 * 256, shortDump.end(), ShortDumpFill);
  struct Case {
    const char* Name;
    Bytes File;
    int Slot;                        // the cursor's slot in bank 2
    std::vector<uint16_t> Answer;    // keys after the file name
    Bank Expected;                   // bank 2 afterwards
    std::string BankName;
    bool Copied;                     // the EditBuffer holds patch 1 of the file, COPY mode
    std::vector<std::string> Shows;  // in this order, among others
    int Loaded = 0;                  // SysexFiles.PatchesLoaded
    bool Roland = false;             // Roland numbering 11..88
  };
  const Bytes oneBlock = BuildDt1(0, PatchBlock, std::span<const uint8_t>(src.data() + PatchBlock, 64));
  const Case cases[] = {
      {"a one-way bank dump replaces the bank", dump, 7, {}, AsDumped(src), "IN", false,
       {"IN.SYX   Loading From Disk"}},
      {"a recorded handshake dump replaces the bank", HandshakeDump(src), 7, {}, AsDumped(src), "IN", false, {}},
      {"a short dump leaves 0x80 past its end and says so", threeMessages, 1, {}, shortDump, "IN", false,
       {"BANK INCOMPLETE : 768 OF 34688 BYTES"}},
      {"patches beside a bank dump go to slots 1 on, as d50bank puts them",
       Append(dump, SinglePatches(one, 3, 2)), 7, {}, WithPatches(AsDumped(src), one, 3, 1, 2), "IN",
       false, {}},
      {"one single patch becomes the copied patch", SinglePatches(src, 4, 1), 7, {}, two, "", true, {}},
      {"a part of a patch is copied and said to be incomplete", oneBlock, 7, {}, two, "", true,
       {"PATCH INCOMPLETE : 64 OF 448 BYTES"}},
      {"several patches fill from the cursor's slot", SinglePatches(src, 1, 3), 7, {'Y'},
       WithPatches(two, src, 1, 7, 3), "", false,
       {"LOAD 3 PATCHES FROM SLOT 7 ?  Y>es,  N>o", "3 PATCHES LOADED"}, 3},
      {"answered N nothing is loaded", SinglePatches(src, 1, 3), 7, {'N'}, two, "", false,
       {"LOAD 3 PATCHES FROM SLOT 7 ?  Y>es,  N>o"}},
      {"a key outside Y and N beeps and waits", SinglePatches(src, 1, 2), 64, {'X', 'Y'},
       WithPatches(two, src, 1, 64, 1), "", false, {"1 OF 2 PATCHES LOADED, SLOT 64 REACHED !"}, 1},
      {"patches past slot 64 are not loaded", SinglePatches(src, 1, 7), 60, {'Y'}, WithPatches(two, src, 1, 60, 5),
       "", false, {"LOAD 7 PATCHES FROM SLOT 60 ?  Y>es,  N>o", "5 OF 7 PATCHES LOADED, SLOT 64 REACHED !"}, 5},
      {"the slots are named as the list names them", SinglePatches(src, 1, 7), 60, {'Y'},
       WithPatches(two, src, 1, 60, 5), "", false,
       {"LOAD 7 PATCHES FROM SLOT 84 ?  Y>es,  N>o", "5 OF 7 PATCHES LOADED, SLOT 88 REACHED !"}, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LoadThroughDialog(c.File, c.Answer);
    BankOf(1) = one;
    BankOf(2) = two;
    Lib.BankName = {"ONE", "TWO"};
    Lib.CurrentBank = 2;
    Lib.BankPage[1] = static_cast<uint8_t>((c.Slot - 1) / 16);
    Lib.CursorRow = static_cast<uint8_t>(4 + (c.Slot - 1) % 16);
    Lib.RolandNumbering = c.Roland;
    const PatchData editBefore = Lib.EditBuffer;
    SysexLoad();
    EXPECT_TRUE(AllKeysFed());
    EXPECT_TRUE(SameBytes(BankBytes(BankOf(2)), BankBytes(c.Expected)));
    EXPECT_EQ(BankOf(1), one) << "the other bank is left alone";
    EXPECT_EQ(Lib.BankName[1], c.BankName.empty() ? "TWO" : c.BankName);
    EXPECT_EQ(Lib.PatchCopied, c.Copied);
    SyxImage image;
    std::string error;
    ASSERT_TRUE(ReadSyx(c.File, image, error)) << error;
    EXPECT_EQ(Lib.EditBuffer, c.Copied ? image.Patches[0] : editBefore);
    EXPECT_EQ(SysexFiles.PatchesLoaded, c.Loaded);
    EXPECT_TRUE(InOrder(Messages(), c.Shows));
  }
}

// A file that is not a good D-50 file: its message, a beep, and the banks,
// their names and the EditBuffer as they were.
TEST(SysexFiles, BadFilesChangeNothing) {
  const Bytes good = BankDump(PatternBank(9));
  auto changed = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes withRjc = Append(Bytes(good.begin(), good.begin() + 266), BuildRjc(0));
  struct Case {
    const char* Name;
    Bytes File;
    std::string Message;
  };
  const Case cases[] = {
      {"a checksum changed", changed(2 * 266 + 264, good[2 * 266 + 264] ^ 1), "SYSEX CHECKSUM ERROR !"},
      {"a data byte changed", changed(100, good[100] ^ 2), "SYSEX CHECKSUM ERROR !"},
      {"a truncated message", Bytes(good.begin(), good.end() - 30), "SYSEX MESSAGE INCOMPLETE !"},
      {"a message cut by a status byte", changed(300, 0x90), "SYSEX MESSAGE INCOMPLETE !"},
      {"another maker's file", changed(1, 0x43), "NOT A D-50 SYSEX FILE !"},
      {"another model's message", changed(266 + 3, 0x16), "NOT A D-50 SYSEX FILE !"},
      {"not system exclusive at all", Bytes(BankSize, 0x11), "NOT A D-50 SYSEX FILE !"},
      {"an empty file", {}, "SYSEX FILE IS EMPTY !"},
      {"a byte between messages", Append(Append(Bytes(good.begin(), good.begin() + 266), {0x00}),
                                         Bytes(good.begin() + 266, good.end())),
       "BAD SYSEX MESSAGE !"},
      {"an unknown command", BuildBlock(0, 0x13, 0, Bytes{1, 2}), "BAD SYSEX MESSAGE !"},
      {"data outside the D-50's areas", BuildDt1(0, 16384, Bytes{1, 2}), "SYSEX ADDRESS ERROR !"},
      {"a cancelled recording", withRjc, "SYSEX TRANSFER WAS CANCELLED !"},
      {"only handshake messages", Append(BuildWsd(0), BuildEod(0)), "NO PATCH OR BANK DATA IN FILE !"},
      {"larger than any D-50 file", Bytes(SysexFileLimit + 1, 0xF0), "SYSEX FILE TOO LARGE !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LoadThroughDialog(c.File);
    BankOf(1) = PatternBank(1);
    BankOf(2) = PatternBank(2);
    Lib.BankName = {"ONE", "TWO"};
    PatchData carried;
    carried.fill(0x33);
    Lib.EditBuffer = carried;
    SysexLoad();
    EXPECT_TRUE(AllKeysFed());
    EXPECT_TRUE(Shown(c.Message));
    EXPECT_EQ(Messages().back(), c.Message) << "nothing follows the message";
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(BankOf(1), PatternBank(1));
    EXPECT_EQ(BankOf(2), PatternBank(2));
    EXPECT_EQ(Lib.BankName, (std::array<std::string, 2>{"ONE", "TWO"}));
    EXPECT_FALSE(Lib.PatchCopied);
    EXPECT_EQ(Lib.EditBuffer, carried);
  }
}

// The file exists but cannot be opened: the file error's own message.
TEST(SysexFiles, FilesThatCannotBeReadAreFileErrors) {
  struct Case {
    int OpenErrno;
    std::string Message;
  };
  const Case cases[] = {{EACCES, "FILE ACCESS DENIED !"}, {EIO, "DISK READ ERROR !"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    const std::string dir = StartLibrary();
    WriteFile(dir + "/IN.SYX", Text(BankDump(PatternBank(9))));
    BankOf(1) = PatternBank(1);
    FileFaults.OpenErrno = c.OpenErrno;
    EXPECT_FALSE(ReadSysexFile("IN.SYX"));
    FileFaults = FileFaultState{};
    EXPECT_TRUE(Disk.IoFailed);
    EXPECT_EQ(Messages(), std::vector<std::string>{c.Message});
    EXPECT_EQ(BankOf(1), PatternBank(1));
  }
}

TEST(SysexFiles, LoadAndSaveDialogs) {
  struct Case {
    const char* Name;
    bool Save;
    std::vector<uint16_t> Keys;
    std::vector<std::string> Files;   // present before: PatternBank(8) as a dump
    std::string BankName;             // afterwards
    std::vector<std::string> Shows;   // in this order, among others
    std::string Listing;              // the directory afterwards
  };
  const std::string loadPrompt = "Sysex Load :  D>ir,   L>oad,  <Esc>";
  const std::string savePrompt = "Sysex Save :  D>ir,   S>ave,  <Esc>";
  const Case cases[] = {
      {"Esc at the load prompt", false, {KeyEsc}, {}, "", {loadPrompt}, ""},
      {"a missing file is reported and asked for again", false, {'L', 'N', 'O', KeyReturn, KeyEsc}, {}, "",
       {"LOAD SYSEX  1", "NO.SYX   Does Not Exist !", loadPrompt}, ""},
      {"a .D50 of that name is not a .syx", false, {'L', 'B', 'K', KeyReturn, KeyEsc}, {"BK.D50"}, "",
       {"BK.SYX   Does Not Exist !"}, "BK.D50 "},
      {"Esc in the name returns to the load prompt", false, {'L', 'A', KeyEsc, 'L', 'B', 'K', KeyReturn},
       {"BK.SYX"}, "BK", {"LOAD SYSEX  1", loadPrompt, "LOAD SYSEX  1", "BK.SYX   Loading From Disk"}, "BK.SYX "},
      {"a typed name finds the file in any case", false, {'L', 'B', 'K', KeyReturn}, {"bk.syx"}, "BK",
       {"BK.SYX   Loading From Disk"}, "bk.syx "},
      {"directory, then load", false, {'D', 'L', 'B', 'K', KeyReturn}, {"BK.SYX"}, "BK",
       {loadPrompt, loadPrompt, "LOAD SYSEX  1"}, "BK.SYX "},
      {"Esc in the name leaves the save dialog", true, {'S', 'A', KeyEsc}, {}, "", {savePrompt, "SAVE SYSEX 1"}, ""},
      {"an empty name asks again", true, {'S', KeyReturn, 'S', 'X', KeyReturn}, {}, "X",
       {savePrompt, "SAVE SYSEX 1", savePrompt, "SAVE SYSEX 1", " X.SYX     Saving to disk"}, "X.SYX "},
      {"a save over a file of another case writes that file", true, {'S', 'O', 'L', 'D', KeyReturn}, {"old.syx"},
       "OLD", {" OLD.SYX     Saving to disk"}, "old.syx "},
      {"directory, then Esc", true, {'D', KeyEsc}, {"BK.SYX"}, "", {savePrompt, savePrompt}, "BK.SYX "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = StartLibrary();
    const Bank before = PatternBank(3);
    BankOf(1) = before;
    for (const auto& f : c.Files) WriteFile(dir + "/" + f, Text(BankDump(PatternBank(8))));
    FeedKeys(c.Keys);
    if (c.Save) SysexSave(); else SysexLoad();
    EXPECT_TRUE(AllKeysFed()) << "every key was used";
    EXPECT_EQ(Lib.BankName[0], c.BankName);
    EXPECT_TRUE(InOrder(Messages(), c.Shows));
    const bool loaded = !c.Save && !c.BankName.empty();
    EXPECT_EQ(BankOf(1), loaded ? AsDumped(PatternBank(8)) : before);
    if (c.Save && !c.BankName.empty()) {
      const std::string written = c.Listing.substr(0, c.Listing.size() - 1);
      EXPECT_TRUE(SameBytes(ReadFile(dir + "/" + written), Text(BankDump(before))));
    }
    EXPECT_EQ(Listing(dir), c.Listing);
  }
}

// D>ir of either dialog lists the .syx files only, as the bank dialogs list
// theirs: the picture equals the listing of "SYX" at the dialog's columns,
// shows the .syx file's name, and a .D50 alone lists nothing.
TEST(SysexFiles, DirectoryListsTheSyxFiles) {
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "load");
    const std::string dir = StartLibrary();
    WriteFile(dir + "/ROB.SYX", "x");
    WriteFile(dir + "/BANK.D50", "x");
    FeedKeys({'D', KeyEsc});
    if (save) SysexSave(); else SysexLoad();
    EXPECT_TRUE(Disk.DirectoryShown);
    const std::vector<uint8_t> dialog = Screenshot();

    const int16_t h = Scr.CellHeight, first = save ? 30 : 33;
    const std::string prompt = save ? "Sysex Save :  D>ir,   S>ave,  <Esc>" : "Sysex Load :  D>ir,   L>oad,  <Esc>";
    auto listing = [&] {
      ShowDirectory(30, 2 * h, 77, 19 * h, first, "SYX");
      ShowMessage(prompt);
      return Screenshot();
    };
    EXPECT_TRUE(dialog == listing());
    std::filesystem::remove(dir + "/ROB.SYX");
    const std::vector<uint8_t> onlyBank = listing();
    EXPECT_FALSE(dialog == onlyBank) << "the .syx file was listed";
    std::filesystem::current_path(MakeTempDir());
    EXPECT_TRUE(onlyBank == listing()) << "the .D50 file was not";
  }
}

// The save writes the D-50's own one-way dump on the current MIDI channel's
// unit; it reads back into the same bank.
TEST(SysexFiles, SaveWritesTheOneWayDumpOnTheChannelsUnit) {
  const std::string dir = StartLibrary();
  const Bank bank = PatternBank(4);
  BankOf(2) = bank;
  Lib.CurrentBank = 2;
  Mpu.MidiChannel = 5;
  FeedKeys({'S', 'O', 'U', 'T', KeyReturn});
  SysexSave();
  EXPECT_FALSE(Disk.IoFailed);
  EXPECT_EQ(Lib.BankName[1], "OUT");
  const std::string file = ReadFile(dir + "/OUT.SYX");
  EXPECT_TRUE(SameBytes(file, Text(BankDump(bank, 5))));
  EXPECT_EQ(file.size(), 36048u) << "135 messages of 256 data bytes and one of 128";
  EXPECT_EQ(static_cast<uint8_t>(file[2]), 5) << "unit = MIDI channel 6";

  BankOf(2).fill(0);
  FeedKeys({'L', 'O', 'U', 'T', KeyReturn});
  SysexLoad();
  EXPECT_TRUE(SameBytes(BankBytes(BankOf(2)), BankBytes(AsDumped(bank))));
}

// A bank with bytes never filled cannot be a D-50 dump: nothing is written,
// and the bank keeps its name.
TEST(SysexFiles, AnIncompleteBankIsNotSaved) {
  const std::string dir = StartLibrary();
  WriteFile(dir + "/OLD.SYX", "old");
  Bank bank = PatternBank(4);
  bank[PatchOffset(64) + 3] = EmptyDiskFill;
  BankOf(1) = bank;
  Lib.BankName[0] = "SHORT";
  FeedKeys({'S', 'O', 'L', 'D', KeyReturn});
  SysexSave();
  EXPECT_TRUE(AllKeysFed());
  EXPECT_EQ(Messages().back(), "BANK INCOMPLETE : NOT SAVED AS SYSEX !");
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(ReadFile(dir + "/OLD.SYX"), "old");
  EXPECT_EQ(Lib.BankName[0], "SHORT");
  EXPECT_EQ(Listing(dir), "OLD.SYX ");
}

// A save that fails reports its error and leaves the file that was there.
TEST(SysexFiles, FailedSaveKeepsThePreviousFile) {
  struct Case {
    const char* Name;
    int OpenErrno, WriteErrno;
    const char* Message;
    bool ReadOnlyFile = false;
  };
  const Case cases[] = {
      {"full file system", 0, ENOSPC, "DISK WRITE ERROR ! ( Disk Full ?)"},
      {"read-only file system", EROFS, 0, "DISK IS WRITE-PROTECTED !"},
      {"directory not writable", EACCES, 0, "FILE ACCESS DENIED !"},
      {"the old file is read-only", 0, 0, "FILE ACCESS DENIED !", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = StartLibrary();
    const std::string old = Text(BankDump(PatternBank(7)));
    WriteFile(dir + "/KEEP.SYX", old);
    if (c.ReadOnlyFile) std::filesystem::permissions(dir + "/KEEP.SYX", std::filesystem::perms::owner_read);
    BankOf(1) = PatternBank(5);
    FeedKeys({'S', 'K', 'E', 'E', 'P', KeyReturn});
    FileFaults.OpenErrno = c.OpenErrno;
    FileFaults.WriteErrno = c.WriteErrno;
    SysexSave();
    FileFaults = FileFaultState{};
    EXPECT_TRUE(Disk.IoFailed);
    EXPECT_TRUE(Shown(c.Message));
    EXPECT_EQ(ReadFile(dir + "/KEEP.SYX"), old);
    EXPECT_EQ(Listing(dir), "KEEP.SYX ") << "no temporary file is left";
    EXPECT_EQ(BankOf(1), PatternBank(5));
  }
}

// ---- the whole flows through d50edit --headless ------------------------------

std::string Script(const std::vector<std::string>& steps) {
  return LibraryScript(steps);
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<std::string> SaveD50(const std::string& name) { return {"key S", "key D", "key S", "type " + name, "key ENTER"}; }
std::vector<std::string> SaveSyx(const std::string& name) { return {"key S", "key S", "key S", "type " + name, "key ENTER"}; }
std::vector<std::string> LoadSyx(const std::string& name) { return {"key L", "key S", "key L", "type " + name, "key ENTER"}; }
const std::vector<std::string> Exit = {"key Q", "key Y", "wait 5000"};
const std::string PatchLine = "PATCH : L>oad, S>ave, <Rtn>, Q>uit";
const std::string CopyLine = " COPY : L>oad, S>ave, <Rtn>, E>dit, <Ins>";

std::string Padded(const std::string& name) { return name + std::string(PatchNameLength - name.size(), ' '); }
// A bank of 7-bit bytes whose patches are named "S<seed> PATCH <n>".
Bank NamedBank(int seed) {
  Bank b = PatternBank(static_cast<uint8_t>(seed));
  for (int p = 1; p <= PatchesPerBank; ++p) {
    const std::string name = Padded("S" + std::to_string(seed) + " PATCH " + std::to_string(p));
    for (int i = 0; i < PatchNameLength; ++i)
      b[PatchOffset(p) + PatchNameOffset + i] = static_cast<uint8_t>(NameCharset.find(name[i]));
  }
  return b;
}

// Runs the steps in `dir` (a fresh one when empty) holding INITBANK.D50 and the files.
Flow RunFlow(const std::vector<std::string>& steps, const Bank& initbank,
             const std::vector<std::pair<std::string, std::string>>& files = {}, std::string dir = "") {
  Flow f;
  f.Dir = dir.empty() ? MakeTempDir() : dir;
  WriteFile(f.Dir + "/INITBANK.D50", BankBytes(initbank));
  for (const auto& [name, bytes] : files) WriteFile(f.Dir + "/" + name, bytes);
  f.Run = RunHeadless(Script(steps), {}, f.Dir);
  return f;
}

// d50bank, built beside d50edit, run in `dir`; answers its exit code.
int RunD50Bank(const std::vector<std::string>& args, const std::string& dir) {
  std::string tool = D50EDIT_BIN;
  tool = tool.substr(0, tool.find_last_of('/') + 1) + "d50bank";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{tool.data()};
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::freopen("/dev/null", "w", stdout);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The loads of recordings run on the real ones and on the own fixtures.
class LibrarianSysexData : public ::testing::TestWithParam<FixtureSet> {
 protected:
  void SetUp() override { SkipWithout(Set); }
  std::string Fixture(const std::string& file) const { return ReadFile(Set.Path(file)); }
  static std::string Row(int slot, std::string name) {
    return std::string("1 ") + (slot < 10 ? " " : "") + std::to_string(slot) + "." +
           name.append(PatchNameLength - name.size(), ' ');
  }
  const FixtureSet& Set = GetParam();
};

// A bank dump: the bank equals d50bank import of the same file, the
// list shows its names, the label the file's name.
TEST_P(LibrarianSysexData, LoadABankDump) {
  const Flow f = RunFlow(LoadSyx("rob") + std::vector<std::string>{"key DOWN", "key DOWN", "key DOWN"} +
                             SaveD50("LOADED") + Exit,
                         NamedBank(1), {{"rob.syx", Fixture(Set.Bank)}});
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_TRUE(f.ShowsInOrder({"LOAD ? T>arget, F>etch, D>isk, S>ysex, <Esc>", "Sysex Load :  D>ir,   L>oad,  <Esc>",
                              "LOAD SYSEX  1", "ROB.SYX   Loading From Disk", PatchLine}));
  EXPECT_TRUE(f.Has("bank", "1 ROB"));
  for (const std::string& row : {Row(1, Set.BankName1), Row(2, Set.BankName2), Row(4, Set.BankName4)})
    EXPECT_TRUE(f.Has("row", row)) << row;
  ASSERT_EQ(RunD50Bank({"import", "rob.syx", "IMPORTED.D50"}, f.Dir), 0);
  EXPECT_TRUE(SameBytes(f.File("LOADED.D50"), f.File("IMPORTED.D50")));
}

// One patch: copied, stored into slot 5 with Ins, saved as a bank file.
TEST_P(LibrarianSysexData, LoadASinglePatchAndInsertIt) {
  const Bank init = NamedBank(1);
  const Flow f = RunFlow(LoadSyx("VIB") + std::vector<std::string>{"key DOWN", "key DOWN", "key DOWN", "key DOWN",
                                                                    "key INS", "key INS"} +
                             SaveD50("OUT") + Exit,
                         init, {{"VIB.SYX", Fixture(Set.Patch)}});
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_TRUE(f.ShowsInOrder({"VIB.SYX   Loading From Disk", CopyLine, "Insert  : <Ins>,  <Esc>", PatchLine}));
  EXPECT_TRUE(f.Has("row", Row(5, Set.PatchName))) << "the cursor row shows the copied patch";
  EXPECT_TRUE(f.Has("bank", "1 INITBANK")) << "a patch does not rename the bank";
  SyxImage image;
  std::string error;
  const std::string file = f.File("VIB.SYX");
  ASSERT_TRUE(ReadSyx(Bytes(file.begin(), file.end()), image, error)) << error;
  std::string expected = BankBytes(init);
  expected.replace(PatchOffset(5), PatchSize, std::string(image.Patches[0].begin(), image.Patches[0].end()));
  EXPECT_TRUE(SameBytes(f.File("OUT.D50"), expected));
}

// 64 patches from slot 60: five fit, the message says so.
TEST_P(LibrarianSysexData, SeveralPatchesStopAtSlot64) {
  const Bank init = NamedBank(1);
  std::vector<std::string> toSlot60{"key PGDN", "key PGDN", "key PGDN"};
  for (int i = 0; i < 11; ++i) toSlot60.push_back("key DOWN");
  const Flow f = RunFlow(toSlot60 + LoadSyx("MANY") + std::vector<std::string>{"key Y"} + SaveD50("OUT") + Exit, init,
                         {{"MANY.SYX", Fixture(Set.Patches)}});
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_TRUE(f.ShowsInOrder({"MANY.SYX   Loading From Disk", "LOAD 64 PATCHES FROM SLOT 60 ?  Y>es,  N>o",
                              "5 OF 64 PATCHES LOADED, SLOT 64 REACHED !", PatchLine}));
  SyxImage image;
  std::string error;
  const std::string file = f.File("MANY.SYX");
  ASSERT_TRUE(ReadSyx(Bytes(file.begin(), file.end()), image, error)) << error;
  std::string expected = BankBytes(init);
  for (int i = 0; i < 5; ++i)
    expected.replace(PatchOffset(60 + i), PatchSize, std::string(image.Patches[i].begin(), image.Patches[i].end()));
  EXPECT_TRUE(SameBytes(f.File("OUT.D50"), expected));
  EXPECT_TRUE(f.Has("row", Row(60, Set.PatchesFirst)));
}

INSTANTIATE_TEST_SUITE_P(Data, LibrarianSysexData, ::testing::ValuesIn(FixtureSets()), FixtureSetName);

// Damaged files, one after another: each shows its message, the bank and the
// edit buffer stay as they were.
TEST(LibrarianSysex, DamagedFilesLeaveTheBankAsItWas) {
  const Bank init = NamedBank(1);
  Bytes dump = BankDump(NamedBank(2));
  Bytes checksum = dump;
  checksum[5 * 266 + 264] ^= 0x01;
  const Bytes truncated(dump.begin(), dump.begin() + 135 * 266 + 40);
  Bytes maker = dump;
  for (size_t at = 0; at < maker.size(); at += 266) maker[at + 1] = 0x43;   // every message Yamaha's
  const Flow f = RunFlow(LoadSyx("SUM") + LoadSyx("CUT") + LoadSyx("YAMAHA") + LoadSyx("EMPTY") + SaveD50("AFTER") + Exit,
                         init, {{"SUM.SYX", Text(checksum)}, {"CUT.SYX", Text(truncated)},
                                {"YAMAHA.SYX", Text(maker)}, {"EMPTY.SYX", ""}});
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_TRUE(f.ShowsInOrder({"SUM.SYX   Loading From Disk", "SYSEX CHECKSUM ERROR !", PatchLine,
                              "CUT.SYX   Loading From Disk", "SYSEX MESSAGE INCOMPLETE !", PatchLine,
                              "YAMAHA.SYX   Loading From Disk", "NOT A D-50 SYSEX FILE !", PatchLine,
                              "EMPTY.SYX   Loading From Disk", "SYSEX FILE IS EMPTY !", PatchLine}));
  EXPECT_EQ(f.Of("bank"), (std::vector<std::string>{"2 INITBANK", "1 INITBANK", "1 INITBANK", "1 INITBANK",
                                                    "1 INITBANK", "1 INITBANK", "1 AFTER"}))
      << "the label is redrawn after each load, unchanged";
  EXPECT_TRUE(SameBytes(f.File("AFTER.D50"), BankBytes(init)));
}

// Saved as .syx on MIDI channel 3, then d50bank import: the bank byte for
// byte (its tail past the bulk-dump area already 0x80, as a dump leaves it).
TEST(LibrarianSysex, SaveAsSyxThenImportGivesTheBankBack) {
  const Bank init = AsDumped(NamedBank(1));
  const Flow f = RunFlow(std::vector<std::string>{"key F8", "key F8"} + SaveSyx("OUT") + Exit, init);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_TRUE(f.ShowsInOrder({"SAVE ? T>arget, W>rite, D>isk, S>ysex, <Esc>", "Sysex Save :  D>ir,   S>ave,  <Esc>",
                              "SAVE SYSEX 1", " OUT.SYX     Saving to disk", PatchLine}));
  EXPECT_TRUE(f.Has("bank", "1 OUT"));
  const std::string file = f.File("OUT.SYX");
  EXPECT_TRUE(SameBytes(file, Text(BankDump(init, 2))));
  ASSERT_EQ(RunD50Bank({"import", "OUT.SYX", "BACK.D50"}, f.Dir), 0);
  EXPECT_TRUE(SameBytes(f.File("BACK.D50"), BankBytes(init)));
}

// A small tmpfs of its own, unmounted and removed at the end.
struct SmallFileSystem {
  std::string Dir;
  bool Mounted = false;
  std::string Why;   // when it could not be mounted
  explicit SmallFileSystem(const std::string& size) : Dir(MakeTempDir()) {
    const std::string options = "size=" + size + ",mode=0755";
    Mounted = ::mount("d50test", Dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!Mounted) Why = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (Mounted) ::umount2(Dir.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove(Dir, ec);
  }
  uint64_t Free() const {
    struct statvfs st {};
    return ::statvfs(Dir.c_str(), &st) == 0 ? uint64_t(st.f_bavail) * st.f_frsize : 0;
  }
};

// A save into a full file system: the disk-full message, the old file as it
// was, no temporary file left behind.
TEST(LibrarianSysex, SaveIntoAFullFileSystemKeepsTheOldFile) {
  SmallFileSystem fs("256k");
  if (!fs.Mounted)
    GTEST_SKIP() << "a tmpfs cannot be mounted here (" << fs.Why
                 << "); SysexFiles.FailedSaveKeepsThePreviousFile covers the full disk by fault injection";
  const std::string old = Text(BankDump(NamedBank(5)));
  WriteFile(fs.Dir + "/INITBANK.D50", BankBytes(NamedBank(1)));
  WriteFile(fs.Dir + "/KEEP.SYX", old);
  // Leave room for the script and the transcript, not for a second dump.
  const uint64_t room = 24 * 1024;
  ASSERT_GT(fs.Free(), room);
  WriteFile(fs.Dir + "/FILLER", std::string(fs.Free() - room, 'x'));
  ASSERT_LE(fs.Free(), room);
  const Flow f = RunFlow(SaveSyx("KEEP") + Exit, NamedBank(1), {}, fs.Dir);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_TRUE(f.ShowsInOrder({" KEEP.SYX     Saving to disk", "DISK WRITE ERROR ! ( Disk Full ?)", PatchLine}));
  EXPECT_EQ(f.File("KEEP.SYX"), old);
  EXPECT_EQ(Listing(fs.Dir).find(".saving"), std::string::npos) << Listing(fs.Dir);
}

}  // namespace
