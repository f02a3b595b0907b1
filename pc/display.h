#pragma once
// What the program's loops need from the display besides the adapter: a way to wait
// without spinning, the window's close button, and the end that asks no question.
//
// Concurrency: called from the program thread; the display side (window thread,
// keyboard interrupt) wakes the waiter and posts close requests.
namespace ktr::pc {

class Display {
 public:
  virtual ~Display() = default;
  // Sleeps until the next display frame or the next keyboard byte, whichever comes
  // first (returns at once if one came since the last call). Loops that find no key
  // call this instead of spinning.
  virtual void waitForFrameOrKey() = 0;
  // True once for each press of the window's close button since the last call. The
  // program answers it like Ctrl+Q: with its exit confirmation.
  virtual bool takeCloseRequest() = 0;
  // True once when the program must end at once, in order and without asking: a
  // termination or hang-up signal, the window destroyed from outside.
  virtual bool takeEndRequest() { return false; }
};

}  // namespace ktr::pc
