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
