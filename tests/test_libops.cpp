// The librarian's operations on the banks: copy, release and insert, the
// initialisation of a bank, the reverb swap, and the drawing of the cursor
// row in its three modes.
#include <string>
#include <vector>

#include "app/libops.h"
#include "editor/screens.h"
#include "tests/library_fixture.h"

namespace {

constexpr int16_t CursorRowWindow = 25;

// Writes the name as positions in NameCharset. Shorter text is filled up with blanks and longer
// text is cut at PatchNameLength, so nothing of the old name remains. The characters passed must
// occur in NameCharset.
void SetName(uint8_t* patch, const std::string& text) {
  for (size_t i = 0; i < PatchNameLength; ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    patch[PatchNameOffset + i] = static_cast<uint8_t>(NameCharset.find(c));
  }
}
// Banks and patches are counted from 1. The pointer leads into the bank itself, so writing through
// it changes the bank, while SlotCopy gives a snapshot that later changes leave alone.
uint8_t* Slot(int bank, int patch) { return BankOf(bank).data() + PatchOffset(patch); }
PatchData SlotCopy(int bank, int patch) {
  PatchData p{};
  std::copy_n(Slot(bank, patch), PatchSize, p.begin());
  return p;
}

// Two banks of different content, the cursor on row `row` of bank 1.
void StartBanks(uint8_t row = 6) {
  StartLibrary();
  BankOf(1) = PatternBank(11);
  BankOf(2) = PatternBank(22);
  // On the first page row 4 shows patch 1, so row 6 is patch 3 and row 10 is patch 7.
  Lib.CursorRow = row;
}

TEST(LibOps, CopyEditAndInsert) {
  enum class Slot7 { Own, Copied, Edited };
  struct Case {
    const char* Name;
    bool Copy;            // Return on patch 3 first
    bool Edit;            // then a change of the EditBuffer (as the editor makes)
    std::vector<uint16_t> Keys;   // at the insert prompt, on patch 7
    Slot7 Result;
    bool CopiedAfter;
    int Beeps;
  };
  // A key other than Ins ends the prompt without storing, and the copy stays available: Esc does
  // so quietly, the other keys tried here with a beep.
  const Case cases[] = {
      {"Ins without a copied patch does nothing", false, false, {KeyIns}, Slot7::Own, false, 0},
      {"Ins confirmed with Ins stores the copy", true, false, {KeyIns}, Slot7::Copied, false, 0},
      {"the edited EditBuffer is stored, not the first copy", true, true, {KeyIns}, Slot7::Edited, false, 0},
      {"Esc stores nothing and stays in COPY mode", true, false, {KeyEsc}, Slot7::Own, true, 0},
      {"another key beeps", true, false, {'X'}, Slot7::Own, true, 1},
      {"another extended key beeps", true, false, {KeyUp}, Slot7::Own, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartBanks(6);
    const PatchData patch3 = SlotCopy(1, 3), patch7 = SlotCopy(1, 7);
    if (c.Copy) {
      CopyOrRelease();
      EXPECT_TRUE(Lib.PatchCopied);
      EXPECT_EQ(Lib.EditBuffer, patch3);
    }
    PatchData edited = patch3;
    if (c.Edit) {
      // Flipping bits changes the byte whatever the pattern holds, so the edited patch is sure to
      // differ from patch 3 and the two results can be told apart.
      Lib.EditBuffer[PatchBlock + 20] ^= 0x11;
      edited = Lib.EditBuffer;
    }
    Lib.CursorRow = 10;
    DrawEntry(EntryMode::Highlight);   // places the cursor row's window, as the command cycle does
    for (uint16_t k : c.Keys) Keys({k});
    const int beepsBefore = Beeps();
    InsertPatch();
    EXPECT_EQ(Beeps() - beepsBefore, c.Beeps);
    EXPECT_EQ(Shown("Insert  : <Ins>,  <Esc>"), c.Copy);
    const PatchData expected = c.Result == Slot7::Own ? patch7 : c.Result == Slot7::Copied ? patch3 : edited;
    EXPECT_EQ(SlotCopy(1, 7), expected);
    EXPECT_EQ(Lib.PatchCopied, c.CopiedAfter);
    EXPECT_EQ(SlotCopy(1, 3), patch3);
    EXPECT_EQ(BankOf(2), PatternBank(22));
    // An extended key must be read whole, leaving no second code for the next prompt. Without a
    // copied patch no key is asked for, so that row is left out.
    if (c.Copy) {
      EXPECT_TRUE(KeyBufferEmpty());
    }
  }
}

TEST(LibOps, ReleasingTheCopiedPatch) {
  struct Case {
    std::vector<uint16_t> Keys;
    bool CopiedAfter;
    int Beeps;
  };
  // This prompt goes on until it is answered: X beeps and is passed over, then N ends it with the
  // patch still copied. The queued keys therefore have to end in a Y or N.
  const Case cases[] = {{{'Y'}, false, 0}, {{'y'}, false, 0}, {{'N'}, true, 0}, {{'X', 'N'}, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys.size() > 1 ? "X then N" : std::string(1, static_cast<char>(c.Keys[0])));
    StartBanks();
    CopyOrRelease();
    const PatchData copied = Lib.EditBuffer;
    for (uint16_t k : c.Keys) Keys({k});
    CopyOrRelease();
    EXPECT_TRUE(Shown("Release Copied Patch ? :     Y>es,  N>o"));
    EXPECT_EQ(Lib.PatchCopied, c.CopiedAfter);
    EXPECT_EQ(Lib.EditBuffer, copied) << "the EditBuffer keeps its contents";
    EXPECT_EQ(Beeps(), c.Beeps);
  }
}

TEST(LibOps, InitializeBank) {
  struct Case {
    const char* Name;
    bool Copied;
    std::vector<uint16_t> Keys;
    bool Initialised;
  };
  const Case cases[] = {
      {"without a copied patch the key does nothing", false, {'Y'}, false},
      {"answered N", true, {'N'}, false},
      {"answered Y", true, {'Y'}, true},
      {"answered y", true, {'y'}, true},
      {"an extended key is no Y and leaves no code behind", true, {KeyDown}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartBanks();
    Lib.CurrentBank = 2;
    Lib.BankName = {"ONE", "TWO"};
    // The source comes from bank 1 while bank 2 is initialised, so filling the slots from bank 2
    // itself would be noticed.
    Lib.EditBuffer = SlotCopy(1, 9);
    Lib.PatchCopied = c.Copied;
    for (uint16_t k : c.Keys) Keys({k});
    InitializeBank();
    EXPECT_EQ(Shown("INITIALIZE Selected Bank ! Y>es N>o"), c.Copied);
    // COPY mode is over whatever the answer: N saves the bank but still gives up the copy.
    EXPECT_FALSE(Lib.PatchCopied);
    EXPECT_EQ(BankOf(1), PatternBank(11));
    if (!c.Copied) {
      EXPECT_FALSE(KeyBufferEmpty()) << "the key was not read";
      ClearKeyBuffer();
    }
    EXPECT_TRUE(KeyBufferEmpty());
    const Bank before = PatternBank(22);
    if (!c.Initialised) {
      EXPECT_EQ(BankOf(2), before);
      EXPECT_EQ(Lib.BankName[1], "TWO");
      continue;
    }
    EXPECT_EQ(Lib.BankName[1], "INITIAL  ");
    EXPECT_EQ(Lib.BankName[0], "ONE");
    for (int p = 1; p <= PatchesPerBank; ++p) EXPECT_EQ(SlotCopy(2, p), Lib.EditBuffer) << p;
    EXPECT_TRUE(std::equal(BankOf(2).begin() + ReverbAreaOffset, BankOf(2).end(), before.begin() + ReverbAreaOffset))
        << "the reverb data is untouched";
  }
}

TEST(LibOps, SwapReverbTwiceRestoresBothBanks) {
  StartBanks();
  Lib.BankName = {"ONE", "TWO"};
  const Bank one = BankOf(1), two = BankOf(2);
  // The exchange must not depend on which bank is current. Each pass ends with both banks
  // restored, so the second one can compare with the same copies.
  for (uint8_t current : {1, 2}) {
    Lib.CurrentBank = current;
    Keys({'n'});
    SwapReverb();
    EXPECT_EQ(BankOf(1), one) << "N changes nothing";
    Keys({KeyUp});
    SwapReverb();
    EXPECT_EQ(BankOf(1), one) << "an extended key changes nothing";
    EXPECT_TRUE(KeyBufferEmpty()) << "and leaves no code behind";

    Keys({'y'});
    SwapReverb();
    EXPECT_TRUE(Shown("SWAPPING Reverb Parameters ....."));
    EXPECT_TRUE(std::equal(one.begin(), one.begin() + ReverbAreaOffset, BankOf(1).begin())) << "patches stay";
    EXPECT_TRUE(std::equal(two.begin(), two.begin() + ReverbAreaOffset, BankOf(2).begin()));
    EXPECT_TRUE(std::equal(two.begin() + ReverbAreaOffset, two.end(), BankOf(1).begin() + ReverbAreaOffset));
    EXPECT_TRUE(std::equal(one.begin() + ReverbAreaOffset, one.end(), BankOf(2).begin() + ReverbAreaOffset));
    Keys({'Y'});
    SwapReverb();
    EXPECT_EQ(BankOf(1), one);
    EXPECT_EQ(BankOf(2), two);
    EXPECT_EQ(Lib.BankName[0], "ONE");
    EXPECT_EQ(Lib.BankName[1], "TWO");
  }
}

// The cursor row: highlighted it is the plain row inverted; in COPY mode it
// shows the copied patch's name, and after the cursor leaves, its own again.
TEST(LibOps, CursorRowInItsThreeModes) {
  struct Case {
    const char* Name;
    uint8_t Bank;
    bool Copied;
  };
  for (const Case& c : {Case{"PATCH mode, bank 1", 1, false}, Case{"COPY mode, bank 2", 2, true}}) {
    SCOPED_TRACE(c.Name);
    StartBanks(8);
    Lib.CurrentBank = c.Bank;
    // Pages are counted from 0 and hold 16 patches: page 2 begins with 33 on row 4, and row 8 is
    // 33 + 4 = 37.
    Lib.BankPage[c.Bank - 1] = 2;   // patches 33 to 48: the cursor is on patch 37
    for (int p = 1; p <= PatchesPerBank; ++p) SetName(Slot(c.Bank, p), "Patch " + std::to_string(p));
    Lib.EditBuffer = SlotCopy(c.Bank, 37);
    SetName(Lib.EditBuffer.data(), "Copied patch");
    DrawList();
    const auto plain = Screenshot();

    // What the row looks like with the copied name in the slot itself.
    std::vector<uint8_t> shownCopy = plain;
    // The copied patch goes into the slot for one plain drawing and is then taken out again. The
    // ASSERT confirms that the screen is back at the plain picture, on which the later comparisons
    // rest.
    if (c.Copied) {
      const PatchData own = SlotCopy(c.Bank, 37);
      std::copy(Lib.EditBuffer.begin(), Lib.EditBuffer.end(), Slot(c.Bank, 37));
      DrawEntry(EntryMode::Plain);
      shownCopy = Screenshot();
      std::copy(own.begin(), own.end(), Slot(c.Bank, 37));
      DrawEntry(EntryMode::Plain);
      ASSERT_EQ(Screenshot(), plain);
    }

    Lib.PatchCopied = c.Copied;
    DrawEntry(EntryMode::Highlight);
    const auto highlighted = Screenshot();
    EXPECT_NE(highlighted, plain);
    // Inverting twice restores the row: the first call undoes the highlight for the comparison,
    // the second brings it back before DrawEntry takes it away.
    SelectWindow(CursorRowWindow);
    InvertWindow();
    EXPECT_EQ(Screenshot(), shownCopy) << "the highlight is the row inverted";
    InvertWindow();

    DrawEntry(EntryMode::Unhighlight);
    EXPECT_EQ(Screenshot(), plain) << "unhighlighted, the row shows its own patch";
    EXPECT_EQ(Lib.CursorRow, 8);
  }
}

// An empty name draws nothing and erases nothing, so a label drawn earlier stays. The name comes
// from index CurrentBank - 1, which is why bank 2 with X gives another picture.
TEST(LibOps, BankNameLabel) {
  StartBanks();
  DrawList();
  const auto before = Screenshot();
  DrawBankName();
  EXPECT_EQ(Screenshot(), before) << "an empty name shows no label";
  Lib.BankName[0] = "A LONG NAME";
  DrawBankName();
  const auto longLabel = Screenshot();
  EXPECT_NE(longLabel, before);
  Lib.BankName[0] = "";
  DrawBankName();
  EXPECT_EQ(Screenshot(), longLabel) << "a label drawn earlier stays";
  Lib.CurrentBank = 2;
  Lib.BankName[1] = "X";
  DrawBankName();
  EXPECT_NE(Screenshot(), longLabel);
}

}  // namespace
