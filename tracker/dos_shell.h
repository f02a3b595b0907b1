#pragma once
// Ctrl+D: the command interpreter in the terminal the tracker was started from. The
// keyboard handler and the text mode are given back meanwhile; the timer stays, so a
// playing song goes on.
#include "pc/dos.h"
#include "tracker/console.h"
#include "tracker/fatal.h"
#include "tracker/frame.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class DosShell {
 public:
  DosShell(ui::TextScreen& screen, ui::Keyboard& keyboard, pc::DosServices& dos, Console& console, Frame& frame,
           FatalError& fatal)
      : screen_(screen), keyboard_(keyboard), dos_(dos), console_(console), frame_(frame), fatal_(fatal) {}

  void dosShell();

 private:
  ui::TextScreen& screen_;
  ui::Keyboard& keyboard_;
  pc::DosServices& dos_;
  Console& console_;
  Frame& frame_;
  FatalError& fatal_;
};

}  // namespace ktr::tracker
