#include "tracker/dialogs/exit_confirmation.h"

namespace ktr::tracker {

void ExitConfirmation::confirmExit() {
  char title[31];
  ui::Dialogs::centredTitle(document_.unsaved() ? unsavedExitQuestion : "Exit Kestrune ?", title);
  screen_.setCursorShape(32, 0);
  screen_.drawWindow(24, 25, 55, 32, title);
  if (dialogs_.confirmOkCancel(document_.unsaved()) == ui::confirmOk) state_.quitRequested = 1;
  frame_.repaint();
}

}  // namespace ktr::tracker
