#include "tracker/dialogs/dos_shell.h"

#include <string>

#include "tracker/frame/credits.h"

namespace ktr::tracker {

void DosShell::dosShell() {
  switch (dos_.shellTerminal()) {
    case pc::ShellTerminal::ready:
      break;
    case pc::ShellTerminal::background:
      dialogs_.showError(shellInBackgroundError);
      return;
    case pc::ShellTerminal::none:
      dialogs_.showError(shellWithoutTerminalError);
      return;
    case pc::ShellTerminal::unavailable:
      dialogs_.showError(shellUnavailableError);
      return;
  }
  keyboard_.removeKeyboard();
  screen_.leaveTextMode();
  console_.home();
  console_.write(std::string(shellBannerText) + creditLine + "\n\nType 'exit' to return.\n");
  console_.writeOnScreen(shellWhereText);

  const std::string directory = dos_.currentDirectory();
  dos_.runCommandInterpreter();  // a failing interpreter is not reported
  dos_.changeDirectory(directory);

  keyboard_.installKeyboard();
  screen_.enterTextMode();
  screen_.clearScreen(ui::colour::lightBlue);
  screen_.setCursorShape(0, 12);
  if (!screen_.loadFont("KTR.FNT")) fatal_.fatalError("KTR.FNT file not found.");
  frame_.repaint();
}

}  // namespace ktr::tracker
