#pragma once
// The end that asks no question (pc::Display::takeEndRequest: a signal, the window
// destroyed). Every loop of the program sleeps in waitForFrameOrKey and takes its
// keys with getKey; in either the request becomes EndRequested, which unwinds to the
// program's entry, and that keeps an unsaved song and shuts down as after Ctrl+Q. A
// stream of queued keys therefore never holds the end back.
//
// Concurrency: program thread, as the display it wraps.
#include "pc/display.h"
#include "tracker/frame/end_request.h"
#include "ui/keyboard.h"

namespace ktr::tracker {

class EndWatch final : public pc::Display {
 public:
  EndWatch(pc::Display& display, ui::Keyboard& keyboard) : display_(display), keyboard_(keyboard) {
    keyboard_.setKeyCheck([this] { check(); });
  }
  ~EndWatch() override { keyboard_.setKeyCheck({}); }
  EndWatch(const EndWatch&) = delete;
  EndWatch& operator=(const EndWatch&) = delete;

  void waitForFrameOrKey() override {
    display_.waitForFrameOrKey();
    check();
  }
  bool takeCloseRequest() override { return display_.takeCloseRequest(); }
  bool takeEndRequest() override { return display_.takeEndRequest(); }
  // From here on the program is ending: a further request unwinds nothing.
  void stopWatching() { watching_ = false; }

 private:
  void check() {
    if (watching_ && display_.takeEndRequest()) throw EndRequested{};
  }

  pc::Display& display_;
  ui::Keyboard& keyboard_;
  bool watching_ = true;
};

}  // namespace ktr::tracker
