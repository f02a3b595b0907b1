#include "tracker/app/idle_screen.h"

namespace ktr::tracker {

void IdleScreen::run() {
  while (state_.running()) {
    frame_.drawStatusPanel();
    int key = keys_.nextKey();
    if (!state_.running()) break;
    if (key == 0) {
      display_.waitForFrameOrKey();
      continue;
    }
    keys_.handleGlobalKey(key);
  }
}

}  // namespace ktr::tracker
