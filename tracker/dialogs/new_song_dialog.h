#pragma once
// Ctrl+N: a new song, keeping or clearing the patterns, the instruments and the order
// list as chosen. The choices are kept from one use to the next.
#include <array>

#include "engine/sequencer.h"
#include "pc/display.h"
#include "pc/interrupts.h"
#include "song/song.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "tracker/frame/screen_context.h"
#include "tracker/frame/song_document.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class NewSongDialog {
 public:
  NewSongDialog(const ScreenContext& context, SongDocument& document)
      : screen_(context.screen), keyboard_(context.keyboard), display_(context.display), state_(context.state),
        frame_(context.frame), song_(context.song), sequencer_(context.sequencer), line_(context.line),
        document_(document) {}

  void newSongDialog(GlobalKeyHandler& keys);

  // Per row (Patterns, Instruments, Order List): true = Clear.
  const std::array<bool, 3>& choices() const { return clear_; }

 private:
  void drawWindow();
  void drawRows(int selected);
  void accept();

  ui::TextScreen& screen_;
  ui::Keyboard& keyboard_;
  pc::Display& display_;
  AppState& state_;
  Frame& frame_;
  Song& song_;
  Sequencer& sequencer_;
  pc::InterruptLine& line_;
  SongDocument& document_;
  bool running_ = false;
  std::array<bool, 3> clear_{true, true, true};
};

}  // namespace ktr::tracker
