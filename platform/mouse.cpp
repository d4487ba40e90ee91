#include "platform/mouse.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/graph.h"

namespace {
// The screen the pointer lives on: the graphics mode's pixels, or the text
// screen's 640 x 200 when graphics are off.
int16_t ScreenWidth() { return GraphicsOn() ? FramebufferWidth() : int16_t{640}; }
int16_t ScreenHeight() { return GraphicsOn() ? FramebufferHeight() : int16_t{200}; }

void MovePointer(int32_t x, int32_t y) {
  const int16_t nx = static_cast<int16_t>(std::clamp<int32_t>(x, 0, ScreenWidth() - 1));
  const int16_t ny = static_cast<int16_t>(std::clamp<int32_t>(y, 0, ScreenHeight() - 1));
  if (nx != MouseDriver.X || ny != MouseDriver.Y) ++MouseDriver.Version;
  MouseDriver.X = nx;
  MouseDriver.Y = ny;
}
}  // namespace

void MouseInterrupt(MouseRegisters& regs) {
  if (!MouseDriver.Installed) return;
  switch (regs.AX) {
    case 0:
      regs.AX = 0xFFFF;
      regs.BX = 2;
      MouseDriver.Counter = -1;
      // As a PC driver's reset: the press and release counts start again.
      MouseDriver.Presses = {};
      MouseDriver.Releases = {};
      // The driver centres the pointer, but only until the host has told
      // where the user's mouse is: the pointer then stays under it, so a
      // reset (after every librarian command) does not make it jump.
      if (!MouseDriver.HostPlaced) MovePointer(ScreenWidth() / 2, ScreenHeight() / 2);
      ++MouseDriver.Version;
      break;
    case 1:
      if (MouseDriver.Counter < 0) {
        ++MouseDriver.Counter;
        if (MouseDriver.Counter == 0) ++MouseDriver.Version;   // the pointer appears
      }
      break;
    case 2:
      if (MouseDriver.Counter == 0) ++MouseDriver.Version;   // the pointer disappears
      // Kept from wrapping round to "shown" after 32,768 hides.
      if (MouseDriver.Counter > INT16_MIN) --MouseDriver.Counter;
      break;
    case 3:
      regs.BX = MouseDriver.Buttons;
      regs.CX = static_cast<uint16_t>(MouseDriver.X);
      regs.DX = static_cast<uint16_t>(MouseDriver.Y);
      break;
    case 4:
      MovePointer(static_cast<int16_t>(regs.CX), static_cast<int16_t>(regs.DX));
      MouseDriver.WarpPending = true;
      break;
    case 5:
    case 6: {
      if (regs.BX >= MouseDriver.Presses.size()) break;   // no such button: as an unknown function
      const size_t b = regs.BX;
      const bool press = regs.AX == 5;
      uint16_t& count = press ? MouseDriver.Presses[b] : MouseDriver.Releases[b];
      regs.AX = MouseDriver.Buttons;
      regs.BX = count;
      regs.CX = static_cast<uint16_t>(press ? MouseDriver.PressX[b] : MouseDriver.ReleaseX[b]);
      regs.DX = static_cast<uint16_t>(press ? MouseDriver.PressY[b] : MouseDriver.ReleaseY[b]);
      count = 0;
      break;
    }
    default:
      break;
  }
}

uint8_t& BiosVideoModeByte() { return MouseDriver.VideoModeByte; }

void MouseSetInstalled(bool installed) { MouseDriver.Installed = installed; }

void MouseHostMove(int16_t x, int16_t y) {
  MouseDriver.HostPlaced = true;
  const int16_t oldX = MouseDriver.X, oldY = MouseDriver.Y;
  MovePointer(x, y);
  if (MouseDriver.X != oldX || MouseDriver.Y != oldY) NoteInputArrived();
}

void MouseHostButtons(uint16_t buttons) {
  if (buttons != MouseDriver.Buttons) NoteInputArrived();
  for (size_t b = 0; b < MouseDriver.Presses.size(); ++b) {
    const uint16_t bit = static_cast<uint16_t>(1u << b);
    const bool was = (MouseDriver.Buttons & bit) != 0, is = (buttons & bit) != 0;
    if (!was && is) {
      if (MouseDriver.Presses[b] < UINT16_MAX) ++MouseDriver.Presses[b];
      MouseDriver.PressX[b] = MouseDriver.X;
      MouseDriver.PressY[b] = MouseDriver.Y;
    } else if (was && !is) {
      if (MouseDriver.Releases[b] < UINT16_MAX) ++MouseDriver.Releases[b];
      MouseDriver.ReleaseX[b] = MouseDriver.X;
      MouseDriver.ReleaseY[b] = MouseDriver.Y;
    }
  }
  MouseDriver.Buttons = buttons;
}

bool MousePointerVisible() { return MouseDriver.Installed && MouseDriver.Counter == 0; }

int16_t MousePointerX() { return MouseDriver.X; }

int16_t MousePointerY() { return MouseDriver.Y; }

bool MouseTakeWarp(int16_t& x, int16_t& y) {
  if (!MouseDriver.WarpPending) return false;
  MouseDriver.WarpPending = false;
  x = MouseDriver.X;
  y = MouseDriver.Y;
  return true;
}
