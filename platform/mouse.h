// The int 33h mouse driver, functions 0 to 4, in emulated pixel coordinates.
// The pointer is drawn by the presenter over the picture, never into the
// framebuffer.
#pragma once
#include <array>
#include <cstdint>

struct MouseRegisters {
  uint16_t AX = 0, BX = 0, CX = 0, DX = 0;
};
// Function in AX: 0 reset (AX = 0xFFFF when a driver is installed, BX = 2
// buttons; pointer hidden, counter -1; centred only while the host has not
// placed it), 1 show (counter + 1, at most 0),
// 2 hide (counter - 1), 3 read (BX buttons bit 0 left bit 1 right, CX x, DX y),
// 4 set position (CX x, DX y), 5 press data and 6 release data of the button
// in BX (0 left, 1 right, 2 middle): AX the buttons now, BX the presses (or
// releases) counted since the last call of that function for that button
// (the count is cleared), CX, DX where the pointer was at the last of them.
// The counters keep a click whose press and release both come between two
// reads of function 3. Without a driver nothing answers: the
// registers come back unchanged. Other function numbers are ignored.
void MouseInterrupt(MouseRegisters& regs);

// The BIOS data area byte at 40h:49h (current video mode).
uint8_t& BiosVideoModeByte();

// Host side.
void MouseSetInstalled(bool installed);     // a driver answers function 0 (default true)
void MouseHostMove(int16_t x, int16_t y);   // emulated pixels, clamped to the screen
void MouseHostButtons(uint16_t buttons);
bool MousePointerVisible();                 // show/hide counter is 0
int16_t MousePointerX();
int16_t MousePointerY();
// Set when function 4 moved the pointer, so the host moves the real one; cleared by reading.
bool MouseTakeWarp(int16_t& x, int16_t& y);

constexpr uint16_t MouseLeft = 1, MouseRight = 2, MouseMiddle = 4;
struct MouseState {
  bool Installed = true;
  int16_t Counter = -1;     // the pointer shows while it is 0
  int16_t X = 0, Y = 0;
  uint16_t Buttons = 0;
  // Per button (left, right, middle): presses and releases since function 5
  // or 6 last read them, and where the pointer was at the last one.
  std::array<uint16_t, 3> Presses{}, Releases{};
  std::array<int16_t, 3> PressX{}, PressY{}, ReleaseX{}, ReleaseY{};
  bool WarpPending = false;
  bool HostPlaced = false;     // the host has put the pointer where the user's mouse is
  uint8_t VideoModeByte = 3;   // 40h:49h: the BIOS's 80-column text mode at power-on
  uint32_t Version = 0;        // counts changes the presenter must show (pointer moved, shown, hidden)
};
inline MouseState MouseDriver;
