// Bank files: the result-code messages, loads of files of every length, the
// load and save dialogs, saves that fail without harming the old file, the
// file-name entry, the start-up load and the directory search.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startfiles.h"
#include "platform/mouse.h"
#include "tests/library_fixture.h"

namespace {

// Makes n bytes below 0x80 that come out the same for the same seed. As i * 3 comes round every
// 128 bytes, i / 128 moves each stretch on by one, so a block loaded to the wrong place shows:
// with seed 9, byte 0 is 9 and byte 128 is 10. No byte is 0xFF, which keeps the content apart from
// the fill behind a short file.
std::string Bytes(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 3 + seed + i / 128) & 0x7F);
  return s;
}

// Each code gets a library started afresh, so the messages and beeps counted afterwards come from
// a single CheckIo call.
TEST(BankFiles, CheckIoShowsTheMessageOfEachCode) {
  struct Case {
    int16_t Code;
    const char* Message;   // "" for none
  };
  // The last four rows have no text of their own, so the number itself is shown, right-aligned in
  // four places: 3 gets three blanks before it, 1234 fills the field, and the minus sign of -7
  // takes up one of the places.
  const Case cases[] = {
      {0, ""},
      {2, "FILE DOES NOT EXIST !"},
      {5, "FILE ACCESS DENIED !"},
      {100, "DISK READ ERROR !"},
      {101, "DISK WRITE ERROR ! ( Disk Full ?)"},
      {103, "FILE NOT OPEN"},
      {104, "FILE NOT OPEN"},
      {105, "FILE NOT OPEN"},
      {150, "DISK IS WRITE-PROTECTED !"},
      {151, "UNKNOWN UNIT !"},
      {152, "DRIVE NOT READY !"},
      {156, "DISK SEEK ERROR !"},
      {NotRegularFileCode, "NOT A REGULAR FILE !"},
      {LinkLoopCode, "SYMBOLIC LINK LOOP !"},
      {3, "DISK I/O ERROR NUMBER :   3"},
      {80, "DISK I/O ERROR NUMBER :  80"},
      {1234, "DISK I/O ERROR NUMBER :1234"},
      {-7, "DISK I/O ERROR NUMBER :  -7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    StartLibrary();
    // The clock is read after StartLibrary, so the difference below measures CheckIo and nothing
    // of the start.
    const uint32_t start = NowMs();
    CheckIo(c.Code);
    EXPECT_EQ(Disk.IoError, c.Code);
    EXPECT_EQ(Disk.IoFailed, c.Code != 0);
    const auto shown = Messages();
    if (c.Code == 0) {
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(Beeps(), 0);
    } else {
      // ASSERT rather than EXPECT: with no message at all, shown[0] would read past the end of the
      // vector.
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], c.Message);
      EXPECT_EQ(Beeps(), 1);
      EXPECT_GE(NowMs() - start, 2000u) << "the error stays 2 seconds";
    }
  }
}

// The load dialog over files of every length: a whole bank loads as it is;
// a shorter file holding one whole patch or more loads its bytes, the rest
// of the bank reads 0xFF, and the message says how many patches it held,
// and the bank counts as changed (a recovery would keep it); a file without
// one whole patch, or longer than a bank, is refused and the bank keeps
// what it held.
TEST(BankFiles, LoadsFilesOfEveryLength) {
  struct Case {
    size_t Length;
    const char* Message;   // after "Loading From Disk"; "" for none
    bool Loads;
  };
  // A patch takes 448 bytes, 64 of them 28672. So 1792 bytes are 4 patches, 1000 are 2 with 104
  // bytes over, and 30000 hold all 64 and 1328 bytes of what follows them. The pairs 447 and 448,
  // and 34944 and 34945, stand on either side of the two limits.
  const Case cases[] = {
      {34944, "", true},                                              // a whole bank
      {1792, "BANK INCOMPLETE : 4 OF 64 PATCHES", true},              // patches 1 to 4
      {448, "BANK INCOMPLETE : 1 OF 64 PATCHES", true},               // one patch, whole
      {1000, "BANK INCOMPLETE : 2 OF 64 PATCHES", true},              // two and a part
      {30000, "BANK INCOMPLETE : REVERB DATA CUT SHORT", true},       // every patch, part of the reverb data
      {447, "NOT A BANK FILE : NO WHOLE PATCH !", false},
      {0, "NOT A BANK FILE : NO WHOLE PATCH !", false},
      {34945, "NOT A BANK FILE : LONGER THAN A BANK !", false},
      {34944 + 128 * 5 + 17, "NOT A BANK FILE : LONGER THAN A BANK !", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Length);
    const std::string dir = StartLibrary();
    const std::string content = Bytes(c.Length, 9);
    WriteFile(dir + "/SHORT.D50", content);
    // Each bank gets a pattern number of its own, so a load that lands in the wrong bank is
    // noticed. KeepBank follows the filling, so that BankChanged(1) tells what the load did and
    // not what this set-up did.
    BankOf(1) = PatternBank(1);
    BankOf(2) = PatternBank(2);
    Lib.BankName[0] = "BEFORE";
    KeepBank(1);
    Keys({'L'});
    Type("SHORT");
    Keys({KeyReturn});
    DiskLoad();
    EXPECT_EQ(Disk.IoFailed, !c.Loads);
    EXPECT_TRUE(Shown("SHORT.D50   Loading From Disk"));
    const auto shown = Messages();
    // The last message tells the outcome. A whole bank adds nothing after the loading line, so
    // that line is still the last one; a short or refused file puts its own message behind it.
    EXPECT_EQ(shown.back(), *c.Message != '\0' ? c.Message : "SHORT.D50   Loading From Disk");
    EXPECT_EQ(BankOf(2), PatternBank(2)) << "the other bank is left alone";
    if (!c.Loads) {
      EXPECT_EQ(BankOf(1), PatternBank(1)) << "a refused file leaves the bank as it was";
      EXPECT_EQ(Lib.BankName[0], "BEFORE");
      EXPECT_FALSE(BankChanged(1));
      EXPECT_EQ(Beeps(), 1);
      continue;
    }
    EXPECT_EQ(Lib.BankName[0], "SHORT");
    const Bank& bank = BankOf(1);
    EXPECT_EQ(std::string(bank.begin(), bank.begin() + static_cast<long>(c.Length)), content);
    size_t notFF = 0;
    // Counting the wrong bytes gives one failure with a number instead of thousands of them. For a
    // whole bank the loop does not run, as the file reaches the bank's end.
    for (size_t i = c.Length; i < bank.size(); ++i) notFF += bank[i] != 0xFF;
    EXPECT_EQ(notFF, 0u);
    EXPECT_EQ(BankChanged(1), c.Length != 34944) << "a short file's bank is no copy of a file: it is kept at an end";
    // The same file named on the command line.
    BankOf(1) = PatternBank(1);
    // The bank holds the pattern again and is kept anew, so the checks below cannot pass on what
    // the dialog loaded. The reference bank still points at BankOf(1) and therefore shows this
    // second load.
    KeepBank(1);
    Lib.CurrentBank = 1;
    EXPECT_TRUE(LoadFileIntoBank(dir + "/SHORT.D50"));
    EXPECT_EQ(std::string(bank.begin(), bank.begin() + static_cast<long>(c.Length)), content);
    EXPECT_EQ(BankChanged(1), c.Length != 34944);
  }
}

TEST(BankFiles, SaveThenLoadReproducesTheWholeBank) {
  const std::string dir = StartLibrary();
  Bank original{};
  // Unlike Bytes, this runs through all 256 byte values, so a save or load that loses the top bit
  // fails. i / 256 moves each stretch of 256 on by one: byte 0 is 0, byte 256 is 1.
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 31 + i / 256);
  // Banks count from 1 and BankName from 0, so the name of bank 2 is checked in BankName[1].
  Lib.CurrentBank = 2;
  BankOf(2) = original;
  Keys({'S'});
  Type("ROUNDTRIP");
  Keys({KeyReturn});
  DiskSave();
  EXPECT_FALSE(Disk.IoFailed);
  EXPECT_TRUE(Shown(" ROUNDTRIP.D50     Saving to disk"));
  EXPECT_EQ(Lib.BankName[1], "ROUNDTRIP");
  // The file is compared before it is loaded again; otherwise a save and a load that both shuffle
  // the bytes in matching ways would cancel out.
  EXPECT_EQ(ReadFile(dir + "/ROUNDTRIP.D50"), BankBytes(original));
  EXPECT_EQ(Listing(dir), "ROUNDTRIP.D50 ") << "no temporary file is left";

  // Emptied, so that the content can come back only through the load.
  BankOf(2).fill(0);
  Keys({'L'});
  Type("roundtrip");   // typed in lower case: arrives upper-cased
  Keys({KeyReturn});
  DiskLoad();
  EXPECT_EQ(BankOf(2), original);
}

// A save that fails reports its error and leaves the file that was there.
TEST(BankFiles, FailedSaveKeepsThePreviousFile) {
  struct Case {
    const char* Name;
    int OpenErrno, WriteErrno;
    const char* Message;
    bool ReadOnlyFile = false;   // the old file has no write permission
  };
  // The first four rows inject an errno, either when a file is opened or when it is written. The
  // last row injects none: there the refusal has to come from the old file's own permission.
  // Replacing a file by renaming another over it would not meet that permission, since a rename
  // asks for write access to the directory.
  const Case cases[] = {
      {"full file system", 0, ENOSPC, "DISK WRITE ERROR ! ( Disk Full ?)"},
      {"quota exceeded", 0, EDQUOT, "DISK WRITE ERROR ! ( Disk Full ?)"},
      {"read-only file system", EROFS, 0, "DISK IS WRITE-PROTECTED !"},
      {"directory not writable", EACCES, 0, "FILE ACCESS DENIED !"},
      {"the old file is read-only", 0, 0, "FILE ACCESS DENIED !", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = StartLibrary();
    const std::string old = Bytes(34944, 77);
    WriteFile(dir + "/KEEP.D50", old);
    if (c.ReadOnlyFile) std::filesystem::permissions(dir + "/KEEP.D50", std::filesystem::perms::owner_read);
    BankOf(1) = PatternBank(5);
    // The faults are set once the old file is in place and reset before the checks, so they are in
    // force for the save and not for the preparation, the reading back or the next case.
    FileFaults.OpenErrno = c.OpenErrno;
    FileFaults.WriteErrno = c.WriteErrno;
    Keys({'S'});
    Type("KEEP");
    Keys({KeyReturn});
    DiskSave();
    FileFaults = FileFaultState{};
    EXPECT_TRUE(Disk.IoFailed);
    EXPECT_TRUE(Shown(c.Message));
    EXPECT_EQ(ReadFile(dir + "/KEEP.D50"), old);
    EXPECT_EQ(Listing(dir), "KEEP.D50 ") << "no temporary file is left";
    EXPECT_EQ(Lib.BankName[0], "KEEP") << "the name changes before the write";
    EXPECT_EQ(BankOf(1), PatternBank(5));
  }
}

TEST(BankFiles, LoadAndSaveDialogs) {
  struct Case {
    const char* Name;
    bool Save;
    std::vector<uint16_t> Keys;
    std::vector<std::string> Files;   // present before, with a pattern content
    std::string BankName;             // afterwards
    std::vector<std::string> Shows;   // messages in this order, among others
    std::string Written;              // file whose content is the bank afterwards
    std::string Listing;              // the directory afterwards
  };
  const std::string loadPrompt = "Disk Load :  D>ir,   L>oad,  <Esc>";
  const std::string savePrompt = "Disk Save :  D>ir,   S>ave,  <Esc>";
  // A row's keys run through the prompt and the name entry in turn. In L A Esc L B K Return, L
  // opens the entry, Esc drops the A and brings the prompt back, and the second L starts a new
  // name, BK. Esc in the name behaves differently when saving: there it ends the whole dialog, so
  // S A Esc needs no further key.
  const Case cases[] = {
      {"Esc at the load prompt", false, {KeyEsc}, {}, "", {loadPrompt}, "", ""},
      {"a missing file is reported and asked for again", false,
       {'L', 'N', 'O', KeyReturn, KeyEsc}, {}, "",
       {"LOAD BANK  1", "NO.D50   Does Not Exist !", loadPrompt}, "", ""},
      {"Esc in the name returns to the load prompt", false,
       {'L', 'A', KeyEsc, 'L', 'B', 'K', KeyReturn}, {"BK.D50"}, "BK",
       {"LOAD BANK  1", loadPrompt, "LOAD BANK  1", "BK.D50   Loading From Disk"}, "BK.D50", "BK.D50 "},
      {"a typed name finds the file in any case", false, {'L', 'I', 'N', 'I', 'T', KeyReturn},
       {"init.d50"}, "INIT", {"INIT.D50   Loading From Disk"}, "init.d50", "init.d50 "},
      {"directory, then load", false, {'D', 'L', 'B', 'K', KeyReturn}, {"BK.D50"}, "BK",
       {loadPrompt, loadPrompt, "LOAD BANK  1"}, "BK.D50", "BK.D50 "},
      {"Esc in the name leaves the save dialog", true, {'S', 'A', KeyEsc}, {}, "",
       {savePrompt, "SAVE BANK 1"}, "", ""},
      {"an empty name asks again", true, {'S', KeyReturn, 'S', 'X', KeyReturn}, {}, "X",
       {savePrompt, "SAVE BANK 1", savePrompt, "SAVE BANK 1", " X.D50     Saving to disk"}, "X.D50", "X.D50 "},
      {"a save over a file of another case writes that file", true, {'S', 'O', 'L', 'D', KeyReturn},
       {"old.d50"}, "OLD", {" OLD.D50     Saving to disk"}, "old.d50", "old.d50 "},
      {"directory, then Esc", true, {'D', KeyEsc}, {"BK.D50"}, "", {savePrompt, savePrompt}, "", "BK.D50 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = StartLibrary();
    // Pattern 3 stands for the bank as it was and pattern 8 for the files on disk, so the checks
    // can tell where the content came from.
    const Bank before = PatternBank(3);
    BankOf(1) = before;
    for (const auto& f : c.Files) WriteFile(dir + "/" + f, BankBytes(PatternBank(8)));
    FeedKeys(c.Keys);
    if (c.Save) DiskSave(); else DiskLoad();
    EXPECT_TRUE(AllKeysFed()) << "every key was used";
    EXPECT_EQ(Lib.BankName[0], c.BankName);
    EXPECT_TRUE(InOrder(Messages(), c.Shows));
    if (!c.Written.empty()) {
      EXPECT_EQ(ReadFile(dir + "/" + c.Written), BankBytes(BankOf(1)));
      // That the file equals the bank does not say which way the bytes went. After a save both
      // must hold pattern 3, even where old.d50 held pattern 8 before; after a load both must hold
      // pattern 8.
      EXPECT_EQ(BankOf(1), c.Save ? before : PatternBank(8));
    } else {
      EXPECT_EQ(BankOf(1), before);
    }
    // directory_iterator promises no order. The joined text can still be compared, because no row
    // leaves more than one file in the directory.
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names += e.path().filename().string() + " ";
    EXPECT_EQ(names, c.Listing);
  }
}

// Releases the mouse buttons once the program has seen both pressed.
void ReleaseAfterBothSeen() {
  // In.ExitRequest is the sign that the press was noticed. Releasing on that sign, and not after a
  // set time, keeps the press from ending before the entry has polled the mouse.
  if (In.ExitRequest) MouseHostButtons(0);
}

TEST(BankFiles, FileNameEntry) {
  struct Case {
    const char* Name;
    bool BothButtons;   // pressed before the keys
    std::vector<uint16_t> Keys;
    std::string Expected;
    int Beeps;
    uint8_t LastKey;
    std::string Offered = "";   // the bank's last file name
  };
  // Ten characters are the limit: of A to K the J is the last one taken, and the K vanishes
  // without a beep. An offered name stays whole until the first accepted key, which replaces it,
  // while Backspace turns OLDBANK into OLDBAN and goes on from there. The name ../ETC holds a dot
  // and a slash, both refused when typed, so it is not offered and Return gives an empty name.
  const Case cases[] = {
      {"an offered name is taken with Return", false, {KeyReturn}, "OLDBANK", 0, KeyReturn, "OLDBANK"},
      {"the first character typed replaces the offered name", false, {'N', 'E', 'W', KeyReturn}, "NEW", 0, KeyReturn,
       "OLDBANK"},
      {"Backspace edits the offered name", false, {KeyBackspace, '2', KeyReturn}, "OLDBAN2", 0, KeyReturn, "OLDBANK"},
      {"a refused key leaves the offered name to be replaced", false, {'/', 'A', KeyReturn}, "A", 1, KeyReturn,
       "OLDBANK"},
      {"Esc empties the offered name", false, {KeyEsc}, "", 0, KeyEsc, "OLDBANK"},
      {"a name the entry could not take is not offered", false, {KeyReturn}, "", 0, KeyReturn, "../ETC"},
      {"letters arrive as capitals", false, {'a', 'b', '1', KeyReturn}, "AB1", 0, KeyReturn},
      {"colon, underscore and dash are name characters", false, {'A', ':', '_', '-', KeyReturn}, "A:_-", 0, KeyReturn},
      {"a dot is refused with a beep", false, {'A', '.', 'B', KeyReturn}, "AB", 1, KeyReturn},
      {"a backslash is refused with a beep", false, {'A', '\\', KeyReturn}, "A", 1, KeyReturn},
      {"a slash is refused with a beep", false, {'/', 'A', KeyReturn}, "A", 1, KeyReturn},
      {"a blank is refused with a beep", false, {'A', ' ', KeyReturn}, "A", 1, KeyReturn},
      {"the 11th character is ignored without a beep", false,
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', KeyReturn}, "ABCDEFGHIJ", 0, KeyReturn},
      {"Backspace at the start does nothing", false, {KeyBackspace, 'A', KeyReturn}, "A", 0, KeyReturn},
      {"Backspace takes the last character away", false, {'A', 'B', KeyBackspace, 'C', KeyReturn}, "AC", 0, KeyReturn},
      {"Esc empties the name", false, {'A', 'B', KeyEsc}, "", 0, KeyEsc},
      {"an extended key beeps and leaves no letter behind", false, {'A', KeyUp, 'B', KeyReturn}, "AB", 1, KeyReturn},
      {"a key after Return is dropped, the answer kept", false, {'A', KeyReturn, 'Z'}, "A", 0, KeyReturn},
      {"a key after Esc is dropped, the answer kept", false, {KeyEsc, 'Z'}, "", 0, KeyEsc},
      {"both mouse buttons add an underscore", true, {'A', KeyReturn}, "_A", 0, KeyReturn},
  };
  // Added once for all cases and removed after the loop. The loop uses EXPECT alone, because a
  // failing ASSERT would leave the function at once and the hook would stay in place for later
  // tests.
  AddPollHook(ReleaseAfterBothSeen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartLibrary();
    // The mouse has to be announced before DetectMouse looks for it, or the row with both buttons
    // would have no mouse to press.
    MouseSetInstalled(true);
    DetectMouse();
    ResetMouse();
    if (c.BothButtons) {
      MouseHostMove(100, 100);
      MouseHostButtons(MouseLeft | MouseRight);
    }
    for (uint16_t k : c.Keys) Keys({k});
    // The entry must start from the offered name and not from what the variable holds. A leftover
    // OLD would show in nearly every row, for example as OLA after Backspace and A.
    std::string name = "OLD";
    EnterFileName(name, 60, 23, c.Offered);
    MouseHostButtons(0);
    EXPECT_EQ(name, c.Expected);
    EXPECT_EQ(Beeps(), c.Beeps);
    EXPECT_EQ(In.LastKey, c.LastKey);
    // Rows with a key behind Return or Esc rely on this check: the Z must neither change the
    // answer nor wait for the next reader of the keyboard.
    EXPECT_TRUE(KeyBufferEmpty());
  }
  RemovePollHook(ReleaseAfterBothSeen);
}

TEST(BankFiles, StartUpLoad) {
  struct Case {
    const char* Name;
    std::string File;   // "" = none
    size_t Length;
    bool Fails;
    const char* Message = "";   // shown when it fails
    bool Pipe = false;          // the name is a named pipe nobody writes to
  };
  // Opening a named pipe for reading normally blocks until somebody opens it for writing. Nobody
  // does so here, so a load that opened the name without looking at its type first would hang the
  // test instead of failing it.
  const Case cases[] = {
      {"no INITBANK.D50", "", 0, true, "FILE DOES NOT EXIST !"},
      {"a whole bank", "INITBANK.D50", 34944, false},
      {"found in lower case", "initbank.d50", 34944, false},
      {"a short file leaves 0xFF in both tails", "INITBANK.D50", 1792, false},
      {"an empty file is no bank", "INITBANK.D50", 0, true, "NOT A BANK FILE : NO WHOLE PATCH !"},
      {"a longer file is no bank", "INITBANK.D50", 34944 + 1, true, "NOT A BANK FILE : LONGER THAN A BANK !"},
      {"a named pipe is refused, not waited on", "INITBANK.D50", 0, true, "NOT A REGULAR FILE !", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = StartLibrary();
    const std::string content = Bytes(c.Length, 4);
    if (c.Pipe) {
      ASSERT_EQ(mkfifo((dir + "/" + c.File).c_str(), 0600), 0);
    } else if (!c.File.empty()) {
      WriteFile(dir + "/" + c.File, content);
    }
    // Set to 2 so that the check for bank 1 at the end shows the work of LoadInitBank and not the
    // state it started from.
    Lib.CurrentBank = 2;
    LoadInitBank();
    EXPECT_EQ(Disk.IoFailed, c.Fails);
    if (c.Fails) {
      EXPECT_TRUE(Shown(c.Message));
      EXPECT_EQ(Lib.BankName[0], "");
      EXPECT_EQ(Lib.BankName[1], "");
      continue;
    }
    // The failing rows must have left the loop by now: with 34945 bytes of content the unsigned
    // subtraction would wrap round to a huge count. For a whole bank the count is 0 and nothing is
    // appended.
    std::string expected = content + std::string(34944 - content.size(), '\xFF');
    EXPECT_EQ(BankBytes(BankOf(1)), expected);
    EXPECT_EQ(BankBytes(BankOf(2)), expected);
    EXPECT_EQ(Lib.BankName[0], "INITBANK");
    EXPECT_EQ(Lib.BankName[1], "INITBANK");
    EXPECT_EQ(Lib.CurrentBank, 1) << "bank 1 is current afterwards";
  }
}

TEST(BankFiles, DirectorySearchMatchesAnyCaseAndLongNames) {
  struct Case {
    const char* Pattern;
    const char* Name;
    bool Matches;
  };
  const Case cases[] = {
      {"????????.D50", "BANK1.D50", true},
      {"????????.D50", "bank1.d50", true},
      {"????????.D50", "LONGERTHANEIGHT.D50", true},
      {"????????.D50", "BANK1.D5", false},
      {"????????.D50", "BANK1.D500", false},
      {"????????.D50", "BANK1", false},
      {"AB??.TXT", "ABCD.TXT", true},
      {"AB??.TXT", "AB.TXT", true},
      {"AB??.TXT", "ABCDE.TXT", false},
      {"AB??.TXT", "XBCD.TXT", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PatternMatches(c.Pattern, c.Name), c.Matches) << c.Pattern << " " << c.Name;

  const std::string dir = StartLibrary();
  for (const char* f : {"bank1.d50", "LONGERTHANEIGHT.D50", ".hidden.d50", "notes.txt", "x.d50x", "Alpha.D50"})
    WriteFile(dir + "/" + f, "x");
  std::filesystem::create_directory(dir + "/Sub.D50");
  ASSERT_EQ(mkfifo((dir + "/PIPE.D50").c_str(), 0600), 0);
  auto search = [](uint8_t mask) {
    DirectorySearch s;
    std::vector<std::string> found;
    // A result of 0 means that a name was found; any other value ends the loop. The name lies in
    // the transfer area as text ended by a zero byte and is copied out before FindNext is called
    // again.
    for (int16_t r = FindFirst(s, "????????.D50", mask); r == 0; r = FindNext(s))
      found.emplace_back(reinterpret_cast<const char*>(s.TransferArea.data() + TransferNameOffset));
    FindClose(s);
    return found;
  };
  // The dot sorts before the letters, so .HIDDEN.D50 leads. The files notes.txt and x.d50x are
  // absent because their extensions do not fit, PIPE.D50 although its name does.
  EXPECT_EQ(search(0x16), (std::vector<std::string>{".HIDDEN.D50", "ALPHA.D50", "BANK1.D50", "LONGERTHANEIGHT.D50",
                                                   "SUB.D50"}))
      << "upper-case, sorted; hidden files and directories are found with the mask 0x16; a pipe never";
  EXPECT_EQ(search(0), (std::vector<std::string>{"ALPHA.D50", "BANK1.D50", "LONGERTHANEIGHT.D50"}))
      << "the mask 0: regular files alone";

  ShowDirectory(30, 2 * Scr.CellHeight, 77, 19 * Scr.CellHeight, 33, "D50");
  EXPECT_TRUE(Disk.DirectoryShown);
}

// The listing's layout: four names to a row from the first column on rows 4
// to 19, in 10-column cells; only regular files that are not hidden, sorted
// by name with case ignored; the 65th name and later start again at the top
// over the earlier ones and leave nothing of them. The text is read off the
// picture.
TEST(BankFiles, DirectoryListsSortedRegularFilesFourToARow) {
  struct Case {
    const char* Adapter;
    int16_t FirstColumn;
    int Files;
  };
  // The listing has 64 places, 16 rows of four. With 70 files the last six names go over places 0
  // to 5, with 66 the last two over places 0 and 1; 64 files fill it exactly, and 5 leave 59
  // places empty.
  const Case cases[] = {{"vga", 33, 70}, {"vga", 30, 64}, {"cga", 33, 66}, {"herc", 30, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Adapter) + " from column " + std::to_string(c.FirstColumn) + ", " +
                 std::to_string(c.Files) + " files");
    const std::string dir = StartLibrary(c.Adapter);
    // Names of every length up to 10 and beyond, in both cases, written in
    // an order unlike the sorted one.
    std::vector<std::string> names;
    for (int i = 0; i < c.Files; ++i) {
      // 37 shares no factor with any of the file counts, so k takes each value from 0 to Files - 1
      // once, only out of order: with 5 files it runs 0, 2, 4, 1, 3.
      const int k = (i * 37) % c.Files;
      // Adding 1000 and dropping the first digit pads the number to three places, so 7 becomes 007
      // and sorting by text agrees with sorting by k, provided case is ignored.
      std::string name = (k % 2 ? "b" : "B") + std::to_string(1000 + k).substr(1);
      // The tail of 0 to 8 letters gives names of 4 to 12 characters, so some are longer than the
      // 10 columns of a cell and must be cut.
      name += std::string(static_cast<size_t>(k % 9), k % 3 ? 'x' : 'Y');
      names.push_back(name);
      WriteFile(dir + "/" + name + (k % 4 ? ".d50" : ".D50"), "x");
    }
    // None of these three may be listed. .A000 and A001 would sort before every B name, so if one
    // slipped in, all the names after it would move on by a place.
    WriteFile(dir + "/OTHER.TXT", "x");
    WriteFile(dir + "/.A000.D50", "x");
    std::filesystem::create_directory(dir + "/A001.D50");

    std::vector<std::string> expected;
    for (std::string n : names) {
      for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      expected.push_back(n);
    }
    std::sort(expected.begin(), expected.end());

    const int16_t h = Scr.CellHeight;
    ShowDirectory(30, 2 * h, 77, 19 * h, c.FirstColumn, "D50");
    std::vector<std::string> cells(64);
    for (size_t i = 0; i < expected.size(); ++i) {
      std::string shown = expected[i].substr(0, 10);
      // From the 65th name on, i % 64 starts again at place 0 and replaces the earlier name. The
      // blanks up to 10 characters matter here: they make the check fail if the end of a longer
      // earlier name is still on the screen.
      cells[i % 64] = shown + std::string(10 - shown.size(), ' ');
    }
    for (int slot = 0; slot < 64; ++slot) {
      // Place 5 from column 33, for example, is the second cell of the second row: column 43, row
      // 5.
      const int16_t column = static_cast<int16_t>(c.FirstColumn + 10 * (slot % 4));
      const int16_t row = static_cast<int16_t>(4 + slot / 4);
      if (cells[slot].empty())   // an empty cell (from column 30 its first lies on the window's frame)
        EXPECT_EQ(ReadGridText(static_cast<int16_t>(column + 1), row, 9), std::string(9, ' ')) << "slot " << slot;
      else
        EXPECT_EQ(ReadGridText(column, row, 10), cells[slot]) << "slot " << slot;
    }
  }
}

}  // namespace
