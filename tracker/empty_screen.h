#pragma once
// The stand-in for an editor screen that is not built yet: its frame and name row,
// the panels and the global keys, and an empty screen area. Keys the global table
// leaves are ignored. As its view it only hides the cursor: nothing here takes typing
// (the pattern editor's frame shows its block cursor itself).
#include "pc/display.h"
#include "tracker/app_state.h"
#include "tracker/frame.h"
#include "tracker/global_keys.h"
#include "tracker/screen.h"
#include "tracker/screen_views.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class EmptyScreen final : public Screen, public ScreenView {
 public:
  EmptyScreen(ui::TextScreen& screen, Frame& frame, GlobalKeys& keys, pc::Display& display,
              const AppState& state)
      : screen_(screen), frame_(frame), keys_(keys), display_(display), state_(state) {}
  void run() override;
  void drawView() override;

 private:
  ui::TextScreen& screen_;
  Frame& frame_;
  GlobalKeys& keys_;
  pc::Display& display_;
  const AppState& state_;
};

}  // namespace ktr::tracker
