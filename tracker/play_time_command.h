#pragma once
// Ctrl+P: the song's total play time and whether it ends or repeats. The walk runs on
// a private copy of the play state with playback stopped, so the tick leaves it alone;
// holding Escape ends it without a result.
#include "engine/sequencer.h"
#include "pc/display.h"
#include "song/song.h"
#include "tracker/frame.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class PlayTimeCommand {
 public:
  PlayTimeCommand(ui::TextScreen& screen, ui::Keyboard& keyboard, pc::Display& display, ui::Dialogs& dialogs,
                  Frame& frame, Song& song, Sequencer& sequencer)
      : screen_(screen), keyboard_(keyboard), display_(display), dialogs_(dialogs), frame_(frame), song_(song),
        sequencer_(sequencer) {}

  void calculatePlayTime();

 private:
  ui::TextScreen& screen_;
  ui::Keyboard& keyboard_;
  pc::Display& display_;
  ui::Dialogs& dialogs_;
  Frame& frame_;
  Song& song_;
  Sequencer& sequencer_;
};

}  // namespace ktr::tracker
