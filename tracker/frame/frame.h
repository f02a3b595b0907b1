#pragma once
// The layout every screen shares: the title bar, the song and instrument panels, the
// play line, the screen-name row and the screen area below it. drawMainFrame paints
// what stays while a screen is open; drawStatusPanel the values, the play clock and the
// bar decay, then the current screen's view.
//
// Concurrency: program thread. The play position and the per-track tables are read
// without the lock, one field at a time (a reading may be one tick old).
#include <string>

#include "engine/sequencer.h"
#include "song/song.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/note_mailbox.h"
#include "tracker/frame/screen_views.h"
#include "ui/dialogs.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class Frame final : public ui::Repaint {
 public:
  Frame(ui::TextScreen& screen, const Song& song, Sequencer& sequencer, const AppState& state,
        ScreenViews& views)
      : screen_(screen), song_(song), sequencer_(sequencer), state_(state), views_(views) {}

  void drawMainFrame();
  void drawStatusPanel();
  // Both, as after a dialog.
  void repaint() override;

  // A short line in the screen-name row (what undo or redo did); empty for none.
  void setNote(std::string note) { note_ = std::move(note); }
  // Notes posted from other threads become the note at the next repaint.
  void setMailbox(NoteMailbox* mailbox) { mailbox_ = mailbox; }
  // The mark beside the file name.
  void setUnsaved(bool unsaved) { unsaved_ = unsaved; }

 private:
  void drawSongValues();
  void drawInstrumentValues();
  void drawPlayClock();
  void drawPlayLine();
  void drawPatternOutline();
  void drawEditState();

  ui::TextScreen& screen_;
  const Song& song_;
  Sequencer& sequencer_;
  const AppState& state_;
  ScreenViews& views_;
  std::string note_;
  NoteMailbox* mailbox_ = nullptr;
  bool unsaved_ = false;
};

}  // namespace ktr::tracker
