/*
 * Runs a whole window loop with the keyboard path behind it: SDL events, keyboard controller, bus
 * and interrupt vectors, then ui::Keyboard. The lambda given to runWindow plays the program; it
 * queues its own events and waits on the frame clock until their effect arrives. Its return value
 * becomes the result of runWindow.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "platform/frame_clock.h"
#include "platform/interrupt_table.h"
#include "platform/keyboard_controller.h"
#include "platform/machine_bus.h"
#include "platform/sdl/window.h"
#include "platform/vga_model.h"
#include "ui/keyboard.h"

namespace ktr::platform::sdl {
namespace {

void pushKey(SDL_Scancode scancode, bool pressed) {
  SDL_Event event{};
  event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.keysym.scancode = scancode;
  event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&event);
}

// Key events reach the program's handler as set-1 codes through the keyboard
// controller; the close button becomes a close request, and the window ends only when
// the program returns.
TEST(Window, KeysReachTheHandlerAndCloseIsARequest) {
  // Must come before runWindow starts SDL video; the dummy driver needs no display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  pc::InterruptLine line;
  InterruptTable vectors(line);
  MachineBus bus;
  KeyboardController controller(vectors);
  bus.attach(pc::ports::keyboardData, 1, controller);
  VgaModel vga;
  FrameClock clock;
  ui::Keyboard keyboard(bus, vectors, line);

  bool sawRightCtrl = false;
  int closeRequests = 0;
  const int result = runWindow(vga, controller, clock, [&] {
    keyboard.installKeyboard();
    pushKey(SDL_SCANCODE_RCTRL, true);
    pushKey(SDL_SCANCODE_A, true);
    pushKey(SDL_SCANCODE_A, false);
    int key = 0;
    while ((key = keyboard.getKey()) != 0x1E) clock.waitForFrameOrKey();
    // Right Ctrl was pushed before A and not released, so it still counts as held once A's make
    // code 1E has been read.
    sawRightCtrl = keyboard.isKeyDown(ui::scan::ctrl) == 1;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    while (!clock.takeCloseRequest()) clock.waitForFrameOrKey();
    ++closeRequests;
    keyboard.removeKeyboard();
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(sawRightCtrl);
  EXPECT_EQ(closeRequests, 1);
}

}  // namespace
}  // namespace ktr::platform::sdl
