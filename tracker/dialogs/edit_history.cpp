#include "tracker/dialogs/edit_history.h"

#include <string>

namespace ktr::tracker {

EditHistory::EditHistory(const ScreenContext& context, ui::Dialogs& dialogs, ScreenLookup screens)
    : screen_(context.screen), dialogs_(dialogs), line_(context.line), state_(context.state), frame_(context.frame),
      song_(context.song), sequencer_(context.sequencer), screens_(std::move(screens)), history_(context.song) {}

EditOrigin EditHistory::originOf(std::uint8_t screen) const {
  return EditOrigin{screen, screens_(screen).saveCursor()};
}

void EditHistory::keyTaken() {
  keyPending_ = true;
  keyOrigin_ = originOf(state_.screenId);
  frame_.setNote({});
}

void EditHistory::keyEnded() {
  if (!keyPending_) return;
  keyPending_ = false;
  if (history_.record(song_, keyOrigin_, originOf(keyOrigin_.screen))) showUnsaved();
}

void EditHistory::apply(bool forward) {
  SongHistory::Applied applied;
  bool done = false;
  bool modeChanged = false;
  {
    pc::InterruptLock lock(line_);
    const std::uint8_t mode = song_.info.mode;
    const std::uint8_t speed = song_.info.initialSpeed;
    const std::uint8_t tempo = song_.info.initialTempo;
    done = forward ? history_.redo(song_, applied) : history_.undo(song_, applied);
    modeChanged = song_.info.mode != mode;
    // The speed and tempo the screens show are the current ones: they follow the
    // song's own value that the step gave back.
    if (song_.info.initialSpeed != speed) sequencer_.setCurrentSpeed(song_.info.initialSpeed);
    if (song_.info.initialTempo != tempo) sequencer_.setCurrentTempo(song_.info.initialTempo);
    if (modeChanged) {
      // As the mode switch itself: the pattern view starts again at its top left.
      PatternStore& patterns = song_.patterns;
      patterns.topRow = 0;
      patterns.cursorRow = 0;
      patterns.firstVisibleTrack = 0;
      patterns.currentTrack = 0;
      sequencer_.setSelectedTrack(0);
    }
    if (done) screens_(applied.origin.screen).restoreCursor(applied.origin.cursor);
  }
  if (modeChanged) sequencer_.stopPlayback();
  if (done) {
    frame_.setNote(std::string(forward ? "Redone: " : "Undone: ") + applied.what);
    if (applied.origin.screen != state_.screenId && applied.origin.screen < screenCount) {
      state_.switchTo(applied.origin.screen);
    }
  } else {
    frame_.setNote(forward ? "Nothing to redo" : "Nothing to undo");
  }
  showUnsaved();
}

void EditHistory::songReplaced() {
  history_.startFresh(song_);
  keyPending_ = false;
  showUnsaved();
}

void EditHistory::songRecovered() {
  history_.startFresh(song_, false);
  keyPending_ = false;
  showUnsaved();
}

void EditHistory::stepsForgotten() {
  history_.forgetSteps(song_);
  keyPending_ = false;
  showUnsaved();
}

void EditHistory::songRestarted() {
  // The step the key's end would record, taken now, so the clean song counts as saved.
  const EditOrigin before = keyPending_ ? keyOrigin_ : originOf(state_.screenId);
  keyPending_ = false;
  history_.record(song_, before, originOf(before.screen));
  history_.markSaved(song_);
  showUnsaved();
}

void EditHistory::songSaved() {
  history_.markSaved(song_);
  showUnsaved();
}

bool EditHistory::mayDiscard(std::string_view title) {
  if (!history_.unsaved()) return true;
  char text[31];
  ui::Dialogs::centredTitle(title, text);
  screen_.setCursorShape(32, 0);
  screen_.drawWindow(24, 25, 55, 32, text);
  const bool ok = dialogs_.confirmOkCancel(true) == ui::confirmOk;
  frame_.repaint();
  return ok;
}

}  // namespace ktr::tracker
