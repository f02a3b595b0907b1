#pragma once
// The logo shown once at start-up, drawn with the glyphs of KTR.LGO, until a key is
// pressed; then the program's own glyphs of KTR.FNT.
#include "pc/display.h"
#include "tracker/frame/fatal.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class StartupLogo {
 public:
  StartupLogo(ui::TextScreen& screen, ui::Keyboard& keyboard, pc::Display& display, FatalError& fatal)
      : screen_(screen), keyboard_(keyboard), display_(display), fatal_(fatal) {}

  void showStartupLogo();

 private:
  void drawFrame();
  void drawBanner();

  ui::TextScreen& screen_;
  ui::Keyboard& keyboard_;
  pc::Display& display_;
  FatalError& fatal_;
};

}  // namespace ktr::tracker
