#include "tracker/app/empty_screen.h"

namespace ktr::tracker {

void EmptyScreen::run() {
  while (state_.running()) {
    int key = keys_.nextKey();
    if (!state_.running()) break;  // the close button may have ended it
    if (key == 0) {
      frame_.drawStatusPanel();
      display_.waitForFrameOrKey();
      continue;
    }
    keys_.handleGlobalKey(key);
  }
}

void EmptyScreen::drawView() {
  if (state_.screenId != screenPatternEditor) screen_.setCursorShape(32, 0);
}

}  // namespace ktr::tracker
