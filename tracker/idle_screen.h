#pragma once
// ScreenId 0: the frame alone, after a load or a save. Only the global keys act.
#include "pc/display.h"
#include "tracker/app_state.h"
#include "tracker/frame.h"
#include "tracker/global_keys.h"
#include "tracker/screen.h"

namespace ktr::tracker {

class IdleScreen final : public Screen {
 public:
  IdleScreen(Frame& frame, GlobalKeys& keys, pc::Display& display, const AppState& state)
      : frame_(frame), keys_(keys), display_(display), state_(state) {}
  void run() override;

 private:
  Frame& frame_;
  GlobalKeys& keys_;
  pc::Display& display_;
  const AppState& state_;
};

}  // namespace ktr::tracker
