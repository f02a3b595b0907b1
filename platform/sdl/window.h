#pragma once
// The tracker's window: shows the VGA model (640 by 400, scaled with its aspect kept to
// the largest size that fits, at least 640 by 400) and turns key events into set-1
// bytes for the keyboard controller as soon as they arrive. The program runs on a
// thread of its own while the calling thread (the main thread, as SDL wants) runs the
// window, so the window stays responsive whatever the program is doing.
//
// Only changed cells are painted and handed to the display, and nothing when nothing
// changed: a change is shown when the program next waits in the FrameClock (it has
// finished drawing), at most once per display refresh; a change made without such a
// wait shows within 100 ms; the blink phases repaint just the cells they affect.
//
// With KTR_SCREEN_DUMP=path in the environment, SIGUSR1 writes the frame last
// presented to that path (platform/frame_dump.h), then nothing is presented for
// 250 ms so that a screenshot taken meanwhile shows that frame.
//
// The close button does not end anything: it posts a close request to the FrameClock
// (pc::Display::takeCloseRequest), which the program answers like Ctrl+Q. A signal of
// platform/end_signals.h becomes an end request (pc::Display::takeEndRequest). The
// window closes when the program function returns.
#include <functional>

#include "platform/frame_clock.h"
#include "platform/keyboard_controller.h"
#include "platform/vga_model.h"

namespace ktr::platform::sdl {

struct WindowOptions {
  int scale = 2;  // window size at start: 640 x 400 times this
  const char* title = "Kestrune";
};

// Starts the keyboard controller's delivery thread and the program thread, runs the
// window until the program returns, and returns the program's result. Returns 1
// without running the program when no window can be opened (the reason on stderr).
int runWindow(VgaModel& vga, KeyboardController& keyboard, FrameClock& clock,
              const std::function<int()>& program, const WindowOptions& options = {});

}  // namespace ktr::platform::sdl
