#pragma once
// Ctrl+D: the command interpreter in the terminal the tracker was started from. The
// keyboard handler and the text mode are given back meanwhile; the timer stays, so a
// playing song goes on.
#include "pc/dos.h"
#include "tracker/dialogs/console.h"
#include "tracker/frame/fatal.h"
#include "tracker/frame/frame.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

inline constexpr std::string_view shellInBackgroundError = "No shell: ktr runs as a background job";
inline constexpr std::string_view shellWithoutTerminalError = "No shell: ktr has no terminal";
inline constexpr std::string_view shellUnavailableError = "No shell in the web browser";
// Shown in the window under the banner while the shell has the terminal.
inline constexpr std::string_view shellWhereText = "\nThe shell runs in the terminal ktr was started from.\n";

class DosShell {
 public:
  DosShell(ui::TextScreen& screen, ui::Keyboard& keyboard, pc::DosServices& dos, Console& console, Frame& frame,
           ui::Dialogs& dialogs, FatalError& fatal)
      : screen_(screen),
        keyboard_(keyboard),
        dos_(dos),
        console_(console),
        frame_(frame),
        dialogs_(dialogs),
        fatal_(fatal) {}

  // Without the terminal's foreground (a background job, or no terminal at all) the
  // shell would stop the whole program or could not run: a message box says why.
  void dosShell();

 private:
  ui::TextScreen& screen_;
  ui::Keyboard& keyboard_;
  pc::DosServices& dos_;
  Console& console_;
  Frame& frame_;
  ui::Dialogs& dialogs_;
  FatalError& fatal_;
};

}  // namespace ktr::tracker
