#pragma once
// ScreenId 1: the pattern editor. 32 rows of 5 tracks of the current pattern; notes
// typed like a piano (each one sounded on the cursor's track), instrument, volume and
// effect values digit by digit, rows, tracks and patterns, inserting and deleting
// cells, and the block commands. The edit position lives in the Song's PatternStore;
// the block marking and the clipboard in PatternBlocks.
//
// Concurrency: program thread. Cell edits and the audition take the InterruptLock,
// so the tick reads each cell whole; the playing row is read without it.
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
#include "tracker/pattern_editor/pattern_blocks.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class PatternEditor final : public Screen, public ScreenView {
 public:
  explicit PatternEditor(const ScreenContext& context)
      : screen_(context.screen), keyboard_(context.keyboard), display_(context.display), line_(context.line),
        frame_(context.frame), keys_(context.keys), state_(context.state), song_(context.song),
        sequencer_(context.sequencer) {}

  // The screen loop (runPatternEditor).
  void run() override;
  // The pattern area (drawPatternView), called by the status panel.
  void drawView() override;
  CursorMark saveCursor() const override;
  void restoreCursor(const CursorMark& mark) override;

  // A key the global table left, dispatched by the modifier held.
  void handleKey(int key);
  // Sounds the cell under the cursor on the cursor's track.
  void auditionCursorCell();

  const PatternBlocks& blocks() const { return blocks_; }
  // Follow mode (Ctrl+F): while the song plays, the view and the cursor row go with
  // the playing pattern and row. Off at start.
  bool following() const { return following_; }

 private:
  bool held(int code) const { return keyboard_.isKeyDown(code) != 0; }
  void handleAltKey(int key);
  void handleCtrlKey(int key);
  // False when the key has done all it does.
  bool handleShiftKey(int key);
  void handlePlainKey(int key);
  void stepPattern(int delta);
  void moveLeft();
  void moveRight();
  void previousTrack();
  void nextTrack();
  void cursorDown();
  void insertCell();
  void deleteCell();
  void enterCharacter(char c);
  void enterNote(PatternCell& cell, char c);
  void enterOctave(PatternCell& cell, char c);
  void enterDecimal(PatternCell& cell, char c, bool volume);
  void enterParameter(PatternCell& cell, char c);
  // At digit 0 go to digit 1 on the same row; at digit 1 back to 0 and down a row.
  void stepDigit();
  PatternCell& cursorCell();
  void keepTracksInRange();
  int playingRow() const;
  void followPlayback();

  ui::TextScreen& screen_;
  ui::Keyboard& keyboard_;
  pc::Display& display_;
  pc::InterruptLine& line_;
  Frame& frame_;
  GlobalKeys& keys_;
  const AppState& state_;
  Song& song_;
  Sequencer& sequencer_;
  PatternBlocks blocks_;
  // Stepping on from the last used pattern recounts the patterns when next idle.
  bool recountPending_ = false;
  int previousKey_ = 0;
  bool following_ = false;
};

}  // namespace ktr::tracker
