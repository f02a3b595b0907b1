#pragma once
// The three shared modal interactions: the red error box that waits for Esc, the blue
// notice left on screen while a long operation runs, and the OK/Cancel choice inside a
// window the caller has drawn. Nothing is saved under a box; the owner of the screen
// repaints it (the Repaint given here is the frame and the current screen's view).
//
// Waits never spin: each pass that finds nothing to do sleeps until the next display
// frame or key.
//
// Concurrency: program thread only.
#include <cstdint>
#include <string_view>

#include "pc/display.h"
#include "song/file_ui.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::ui {

// Repaints the whole screen: the main frame, the panels and the current screen's view.
class Repaint {
 public:
  virtual ~Repaint() = default;
  virtual void repaint() = 0;
};

enum ConfirmResult : int { confirmEscape = 0, confirmOk = 1, confirmCancel = 2 };

class Dialogs {
 public:
  Dialogs(TextScreen& screen, Keyboard& keyboard, pc::Display& display, Repaint& repaint)
      : screen_(screen), keyboard_(keyboard), display_(display), repaint_(repaint) {}

  // Returns after Esc was pressed and released (a press already held when the box
  // opens does not count), then repaints.
  void showError(std::string_view message);
  // Returns at once; the box stays until the caller repaints.
  void showBusy(std::string_view message);
  // Buttons on row 29; the selection is kept from one call to the next, except
  // that a question whose OK loses work (`losesWork`) opens on Cancel, so an Enter
  // made from habit keeps the work.
  int confirmOkCancel(bool losesWork = false);
  // A 30-character title with `question` centred in it, as the confirmations use.
  static void centredTitle(std::string_view question, char (&title)[31]);
  // "Four-Operator Instruments" in a window from (24, 22) to (55, 32): the slots
  // (as "03 17") on row 25, then "Keep operators 1 and 2 in" and `where` (the file
  // that cannot hold more, e.g. "the ROL song's bank?"); true for OK.
  bool confirmTwoOperatorHalves(std::string_view slots, std::string_view where);

  std::uint8_t selection() const { return selection_; }

 private:
  void drawButtons();

  TextScreen& screen_;
  Keyboard& keyboard_;
  pc::Display& display_;
  Repaint& repaint_;
  std::uint8_t selection_ = 0;  // 0 OK, 1 Cancel
};

// The song file functions' four callbacks, on the dialogs.
class DialogFileUi final : public FileUi {
 public:
  DialogFileUi(Dialogs& dialogs, TextScreen& screen, Repaint& repaint)
      : dialogs_(dialogs), screen_(screen), repaint_(repaint) {}
  void showBusy(std::string_view message) override { dialogs_.showBusy(message); }
  void showError(std::string_view message) override { dialogs_.showError(message); }
  // "Overwrite Music File ?" in a window from (24, 25) to (55, 32), with the files
  // named on row 28; true for OK. It opens on Cancel.
  bool confirmOverwrite(std::string_view files) override;
  void repaint() override { repaint_.repaint(); }
  bool confirmTwoOperatorHalves(std::string_view slots) override {
    return dialogs_.confirmTwoOperatorHalves(slots, "the ROL song's bank?");
  }

 private:
  Dialogs& dialogs_;
  TextScreen& screen_;
  Repaint& repaint_;
};

}  // namespace ktr::ui
