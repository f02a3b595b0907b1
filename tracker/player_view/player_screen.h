#pragma once
// ScreenId 3, the player: for every track a level bar, the instrument sounding and its
// panning; 17 pattern rows scrolling around the row being played; the global volume.
// Here the user mutes tracks, skips to the previous or next order entry, switches the
// bars between falling back after each note and holding the last volume, and jumps into
// the pattern editor at the playing pattern. Opening it starts the song when nothing
// plays or still sounds.
//
// The track cursor and the bar behaviour are the Sequencer's `selectedTrack` and
// `barMode`, which only this screen writes.
//
// Concurrency: program thread. The play position and the per-track tables are read
// without the lock while the tick advances them; one redraw takes the position once,
// so its rows belong together even when the tick moves on half-way. Mute and the order
// jumps go through the Sequencer, which takes the lock.
#include "engine/sequencer.h"
#include "pc/display.h"
#include "song/song.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "tracker/frame/screen.h"
#include "tracker/frame/screen_context.h"
#include "tracker/frame/track_sound.h"
#include "tracker/frame/screen_views.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class PlayerScreen final : public Screen, public ScreenView {
 public:
  explicit PlayerScreen(const ScreenContext& context)
      : screen_(context.screen), frame_(context.frame), keys_(context.keys), display_(context.display),
        state_(context.state), song_(context.song), sequencer_(context.sequencer) {}

  // The screen loop.
  void run() override;
  // The view the status panel calls.
  void drawView() override;
  // Each track's own sound: Ctrl+O shows a scope per track where the played rows are.
  void setTrackSound(TrackSound& sound) { sound_ = &sound; }
  // One pattern row of all tracks on `screenRow`, the cells on `background`.
  void drawPlayedRow(int pattern, int patternRow, int screenRow, int background);

 private:
  void startIfSilent();
  void handleKey(int key);
  void moveTrackCursor(int step);
  void skipOrderEntry(int step);
  void openPlayingPattern();

  void drawOutlines();
  void drawTrack(int track);
  void drawBar(int track, int row);
  void drawInstrument(int track, int row);
  void drawPlayedRows();
  void drawSongRows(unsigned orderIndex, int row);
  void drawPatternRows(unsigned pattern, int row);
  void blankPlayedRows(int firstRow, int lastRow);

  int trackCount() const;
  // The column of the played rows' right edge: 58 for 9 tracks, 70 for 11.
  int rightEdge() const;
  // orderEmpty past the end of the list.
  unsigned orderEntry(unsigned index) const;

  ui::TextScreen& screen_;
  Frame& frame_;
  GlobalKeys& keys_;
  pc::Display& display_;
  AppState& state_;
  Song& song_;
  Sequencer& sequencer_;
  TrackSound* sound_ = nullptr;
  bool scopes_ = false;
  bool scopesDrawn_ = false;
};

}  // namespace ktr::tracker
