#pragma once
// Ctrl+P: the song's total play time and whether it ends or repeats. The walk runs on
// a private copy of the play state with playback stopped, so the tick leaves it alone;
// holding Escape ends it without a result.
#include "engine/sequencer.h"
#include "pc/display.h"
#include "song/song.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/screen_context.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class PlayTimeCommand {
 public:
  PlayTimeCommand(const ScreenContext& context, ui::Dialogs& dialogs)
      : screen_(context.screen), keyboard_(context.keyboard), display_(context.display), dialogs_(dialogs),
        frame_(context.frame), song_(context.song), sequencer_(context.sequencer) {}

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
