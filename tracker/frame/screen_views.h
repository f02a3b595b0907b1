#pragma once
// The view of each screen, which the status panel calls after the panels: the
// screen's own picture of the screen area. A screen without a view leaves the area
// as the frame cleared it.
#include <array>

#include "tracker/frame/app_state.h"

namespace ktr::tracker {

class ScreenView {
 public:
  virtual ~ScreenView() = default;
  virtual void drawView() = 0;
};

class ScreenViews {
 public:
  void set(ScreenId id, ScreenView& view) { views_[id] = &view; }
  void draw(int id) {
    if (id >= 0 && id < screenCount && views_[static_cast<std::size_t>(id)] != nullptr) {
      views_[static_cast<std::size_t>(id)]->drawView();
    }
  }

 private:
  std::array<ScreenView*, screenCount> views_{};
};

}  // namespace ktr::tracker
