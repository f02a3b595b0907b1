#pragma once
// The stand-in for an editor screen that is not built yet: its frame and name row,
// the panels and the global keys, and an empty screen area. Keys the global table
// leaves are ignored. As its view it only hides the cursor: nothing here takes typing
// (the pattern editor's frame shows its block cursor itself).
#include "pc/display.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "tracker/frame/screen.h"
#include "tracker/frame/screen_context.h"
#include "tracker/frame/screen_views.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class EmptyScreen final : public Screen, public ScreenView {
 public:
  explicit EmptyScreen(const ScreenContext& context)
      : screen_(context.screen), frame_(context.frame), keys_(context.keys), display_(context.display),
        state_(context.state) {}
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
