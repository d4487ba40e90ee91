// BIOS-like keyboard buffer. Extended keys are stored as 0 followed by their
// PC scan code, exactly as the BIOS delivers them to ReadKey.
#pragma once
#include <array>
#include <cstdint>

bool KeyPressed();        // lets pending host events in; waits a moment when empty (see clock.h)
uint8_t ReadKey();        // waits (near idle) for a key and takes one code

// Host side: the window's input and the harness put keys here.
void PushKey(uint8_t code);
void PushExtendedKey(uint8_t scanCode);
void ClearKeyBuffer();
bool KeyBufferEmpty();    // no pumping, no waiting
// Room left in the buffer, in key codes (an extended key takes two).
int KeyBufferRoom();

// Keys reserved for the emulated machine itself (Ctrl+F11, Ctrl+F12 in the
// window): they never reach the buffer; the handler gets 11 or 12.
void SetMachineKeyHandler(void (*handler)(int fkey));
void MachineKey(int fkey);   // host side: a reserved key was pressed

// PC scan codes of the extended keys the system uses.
constexpr uint8_t ScanF1 = 0x3B, ScanF2 = 0x3C, ScanF3 = 0x3D, ScanF4 = 0x3E, ScanF5 = 0x3F,
                  ScanF6 = 0x40, ScanF7 = 0x41, ScanF8 = 0x42, ScanF9 = 0x43, ScanF10 = 0x44,
                  ScanHome = 0x47, ScanUp = 0x48, ScanPgUp = 0x49, ScanLeft = 0x4B,
                  ScanRight = 0x4D, ScanEnd = 0x4F, ScanDown = 0x50, ScanPgDn = 0x51,
                  ScanIns = 0x52, ScanDel = 0x53;
// Alt+letter scan codes, indexed by letter - 'A'.
constexpr uint8_t AltScanCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The buffer holds 32 codes: 16 extended keys or 32 plain ones, a little more
// than the BIOS's 15 keys. A key that does not fit is dropped whole, as the
// BIOS drops keys typed into a full buffer.
constexpr int KeyBufferSize = 32;
struct KeyboardState {
  std::array<uint8_t, KeyBufferSize> Codes{};
  int Head = 0;    // next code to read
  int Count = 0;
  uint32_t Dropped = 0;   // keys lost to a full buffer
};
inline KeyboardState Keyboard;
