#pragma once
// "Press any key": every key let go first, then a new one held; asleep in between.
#include "pc/display.h"
#include "ui/keyboard.h"

namespace ktr::tracker {

inline void waitForAnyKey(ui::Keyboard& keyboard, pc::Display& display) {
  while (keyboard.firstKeyDown() != 0) display.waitForFrameOrKey();
  while (keyboard.firstKeyDown() == 0) display.waitForFrameOrKey();
}

}  // namespace ktr::tracker
