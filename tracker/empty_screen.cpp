#include "tracker/empty_screen.h"

namespace ktr::tracker {

void EmptyScreen::run() {
  // Nothing here takes typing: no cursor, except the block cursor the pattern
  // editor's frame shows itself.
  if (state_.screenId != screenPatternEditor) screen_.setCursorShape(32, 0);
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

}  // namespace ktr::tracker
