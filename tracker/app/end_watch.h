#pragma once
// The end that asks no question (pc::Display::takeEndRequest: a signal, the window
// destroyed). Every loop of the program sleeps in waitForFrameOrKey; there the
// request becomes EndRequested, which unwinds to the program's entry, and that
// keeps an unsaved song and shuts down as after Ctrl+Q.
//
// Concurrency: program thread, as the display it wraps.
#include "pc/display.h"

namespace ktr::tracker {

struct EndRequested {};

class EndWatch final : public pc::Display {
 public:
  explicit EndWatch(pc::Display& display) : display_(display) {}

  void waitForFrameOrKey() override {
    display_.waitForFrameOrKey();
    if (display_.takeEndRequest()) throw EndRequested{};
  }
  bool takeCloseRequest() override { return display_.takeCloseRequest(); }
  bool takeEndRequest() override { return display_.takeEndRequest(); }

 private:
  pc::Display& display_;
};

}  // namespace ktr::tracker
