#pragma once
// ScreenId 7: the song-wide settings as a form of seven fields: the song name, speed,
// tempo, base octave, the song mode and the two working directories.
//
// Concurrency: the tick writes the current speed and tempo and reads the mode and the
// track count; the editor changes the current values through the Sequencer and the
// stored ones, the mode and the track count under the InterruptLock.
#include <array>
#include <cstdint>

#include "engine/sequencer.h"
#include "pc/display.h"
#include "pc/interrupts.h"
#include "song/song.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "tracker/frame/screen.h"
#include "tracker/frame/screen_context.h"
#include "tracker/frame/screen_views.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

enum InfoField : std::uint8_t {
  infoSongName = 0,
  infoSpeed = 1,
  infoTempo = 2,
  infoBaseOctave = 3,
  infoMode = 4,
  infoMusicDirectory = 5,
  infoInstrumentDirectory = 6,
};
inline constexpr int infoFieldCount = 7;

class InformationEditor final : public Screen, public ScreenView {
 public:
  explicit InformationEditor(const ScreenContext& context)
      : screen_(context.screen), keyboard_(context.keyboard), display_(context.display), line_(context.line),
        frame_(context.frame), keys_(context.keys), state_(context.state), song_(context.song),
        sequencer_(context.sequencer) {}

  void run() override;
  void drawView() override;
  CursorMark saveCursor() const override { return {song_.info.infoField, song_.info.infoCursor}; }
  void restoreCursor(const CursorMark& mark) override {
    song_.info.infoField = static_cast<std::uint8_t>(mark[0] < infoFieldCount ? mark[0] : 0);
    song_.info.infoCursor = static_cast<std::uint8_t>(mark[1]);
  }

 private:
  void limitCursor();
  void handleKey(int key);
  void typeCharacter(int c);
  void typeNumber(int digit);
  void toggleMode();
  // The selected text field, or null for the others.
  char* textField();
  // The field about to change, directories first blank-padded.
  char* editedText();

  ui::TextScreen& screen_;
  ui::Keyboard& keyboard_;
  pc::Display& display_;
  pc::InterruptLine& line_;
  Frame& frame_;
  GlobalKeys& keys_;
  const AppState& state_;
  Song& song_;
  Sequencer& sequencer_;
};

}  // namespace ktr::tracker
