#pragma once
// F1: the current screen's keys and the global keys in a scrolling window.
#include <algorithm>
#include <array>

#include "pc/display.h"
#include "tracker/dialogs/help_text.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "tracker/frame/screen_context.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

// The longest screen section, a blank and the global lines.
inline constexpr int helpBufferLines =
    *std::max_element(helpScreenLines.begin(), helpScreenLines.end()) + 1 + helpGlobalLines;
inline constexpr int helpVisibleLines = 27;

class HelpViewer {
 public:
  explicit HelpViewer(const ScreenContext& context)
      : screen_(context.screen), keyboard_(context.keyboard), display_(context.display), state_(context.state),
        frame_(context.frame) {}

  void showHelp(GlobalKeyHandler& keys);

  // The lines shown for the current screen.
  int buildLines();
  const char* line(int i) const { return lines_[static_cast<std::size_t>(i)].data(); }

 private:
  void drawWindow();
  void drawLines(int first, int count);

  ui::TextScreen& screen_;
  ui::Keyboard& keyboard_;
  pc::Display& display_;
  AppState& state_;
  Frame& frame_;
  bool running_ = false;
  std::array<std::array<char, helpLineWidth + 1>, helpBufferLines> lines_{};
};

}  // namespace ktr::tracker
