#pragma once
// ScreenId 0: the frame alone, after a load or a save. Only the global keys act.
#include "pc/display.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "tracker/frame/screen.h"
#include "tracker/frame/screen_context.h"

namespace ktr::tracker {

class IdleScreen final : public Screen {
 public:
  explicit IdleScreen(const ScreenContext& context)
      : frame_(context.frame), keys_(context.keys), display_(context.display), state_(context.state) {}
  void run() override;

 private:
  Frame& frame_;
  GlobalKeys& keys_;
  pc::Display& display_;
  const AppState& state_;
};

}  // namespace ktr::tracker
