#pragma once
// Ctrl+Q and the window's close button: "Exit Kestrune ?" with OK and Cancel.
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/song_document.h"
#include "ui/dialogs.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class ExitConfirmation {
 public:
  ExitConfirmation(ui::TextScreen& screen, ui::Dialogs& dialogs, AppState& state, Frame& frame,
                   const SongDocument& document)
      : screen_(screen), dialogs_(dialogs), state_(state), frame_(frame), document_(document) {}

  void confirmExit();

 private:
  ui::TextScreen& screen_;
  ui::Dialogs& dialogs_;
  AppState& state_;
  Frame& frame_;
  const SongDocument& document_;
};

}  // namespace ktr::tracker
