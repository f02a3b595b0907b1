#pragma once
// What every screen and dialog of the tracker works with, handed over once by the
// application. A screen's constructor takes this and only what is its own.
#include "engine/sequencer.h"
#include "pc/display.h"
#include "pc/interrupts.h"
#include "song/song.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

struct ScreenContext {
  ui::TextScreen& screen;
  ui::Keyboard& keyboard;
  pc::Display& display;
  pc::InterruptLine& line;
  Frame& frame;
  GlobalKeys& keys;
  AppState& state;
  Song& song;
  Sequencer& sequencer;
};

}  // namespace ktr::tracker
