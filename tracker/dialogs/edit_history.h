#pragma once
// Undo and redo for every screen, and the unsaved state. Each key a screen loop takes
// is one step: when the loop comes back for the next key, the Song is compared with
// the history's shadow copy, so no edit has to announce itself. A step remembers the
// screen that took the key and that screen's cursor before and after it; Ctrl+Z and
// Ctrl+Y go back to that screen and cursor. The frame shows what was undone or redone
// and whether the song is unsaved.
//
// Concurrency: program thread. Undo and redo write the Song under the InterruptLock.
#include <functional>
#include <string_view>

#include "engine/sequencer.h"
#include "pc/interrupts.h"
#include "song/song.h"
#include "song/song_history.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "tracker/frame/screen.h"
#include "tracker/frame/screen_context.h"
#include "tracker/frame/song_document.h"
#include "ui/dialogs.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class EditHistory final : public SongDocument, public KeyBoundary {
 public:
  using ScreenLookup = std::function<Screen&(int)>;

  EditHistory(const ScreenContext& context, ui::Dialogs& dialogs, ScreenLookup screens);

  void undo() { apply(false); }
  void redo() { apply(true); }

  void keyTaken() override;
  void keyEnded() override;

  bool unsaved() const override { return history_.unsaved(); }
  void songReplaced() override;
  void songRecovered() override;
  void stepsForgotten() override;
  void songRestarted() override;
  void songSaved() override;
  bool mayDiscard(std::string_view title) override;

  const SongHistory& history() const { return history_; }

 private:
  void apply(bool forward);
  EditOrigin originOf(std::uint8_t screen) const;
  void showUnsaved() { frame_.setUnsaved(history_.unsaved()); }

  ui::TextScreen& screen_;
  ui::Dialogs& dialogs_;
  pc::InterruptLine& line_;
  AppState& state_;
  Frame& frame_;
  Song& song_;
  Sequencer& sequencer_;
  ScreenLookup screens_;
  SongHistory history_;
  bool keyPending_ = false;
  EditOrigin keyOrigin_;
};

}  // namespace ktr::tracker
