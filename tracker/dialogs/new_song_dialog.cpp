#include "tracker/dialogs/new_song_dialog.h"

namespace ktr::tracker {
namespace {

using namespace ui::colour;

constexpr const char* newSongTitle = "             New Song             ";
constexpr std::array<const char*, 3> rowLabels = {"    Patterns ", " Instruments ", "  Order List "};
constexpr int keyN = 49;

}  // namespace

void NewSongDialog::drawWindow() {
  screen_.setCursorShape(32, 0);
  screen_.drawWindow(22, 24, 57, 35, newSongTitle);
  screen_.printAt(25, 32, lightGrey, black, "ENTER to Accept, ESC to Cancel");
}

void NewSongDialog::drawRows(int selected) {
  for (int i = 0; i < 3; ++i) {
    const bool current = i == selected;
    screen_.printAt(26, 28 + i, current ? white : lightGrey, current ? darkGrey : black, "%s",
                    rowLabels[static_cast<std::size_t>(i)]);
    const bool clear = clear_[static_cast<std::size_t>(i)];
    screen_.printAt(41, 28 + i, clear ? darkGrey : white, black, "Keep");
    screen_.printAt(46, 28 + i, clear ? white : darkGrey, black, "Clear");
  }
}

void NewSongDialog::newSongDialog(GlobalKeyHandler& keys) {
  if (running_) return;
  running_ = true;
  drawWindow();
  keyboard_.flushKeys();
  int selected = 0;
  while (state_.running()) {
    drawRows(selected);
    int key = keyboard_.getKey();
    if (key == 0) {
      display_.waitForFrameOrKey();
      continue;
    }
    if (key != keyN) {
      keys.handleGlobalKey(key);
      if (key == 0) {
        frame_.repaint();
        drawWindow();
      }
    }
    switch (key) {
      case ui::scan::up:
        if (selected > 0) --selected;
        break;
      case ui::scan::down:
        if (selected < 2) ++selected;
        break;
      case ui::scan::left:
        clear_[static_cast<std::size_t>(selected)] = false;
        break;
      case ui::scan::right:
        clear_[static_cast<std::size_t>(selected)] = true;
        break;
      case ui::scan::esc:
        state_.leaveScreen = leaveDialogCancelled;
        break;
      case ui::scan::enter:
        state_.leaveScreen = leaveDialogAccepted;
        break;
      default:
        break;
    }
  }
  if (state_.leaveScreen == leaveDialogAccepted) accept();
  frame_.repaint();
  keyboard_.flushKeys();
  running_ = false;
  if (state_.leaveScreen == leaveDialogAccepted || state_.leaveScreen == leaveDialogCancelled) {
    state_.leaveScreen = 0;
  }
}

void NewSongDialog::accept() {
  // Whatever it clears, it resets the song's name, speed and tempo too.
  if (!document_.mayDiscard(clear_[0] ? unsavedNewSongQuestion : unsavedResetQuestion)) return;
  sequencer_.stopPlayback();
  {
    // The tick reads speed and tempo even while stopped: keep it out of the reset.
    pc::InterruptLock lock(line_);
    SequencerNewSongHooks hooks(sequencer_);
    newSongPartial(song_, hooks, NewSongChoices{clear_[0], clear_[1], clear_[2]});
  }
  // One step of the history, as any other edit, so Ctrl+Z brings the old song back:
  // the end of the Ctrl+N key records it. A song cleared of everything is new and
  // holds nothing to lose.
  if (clear_[0] && clear_[1] && clear_[2]) document_.songRestarted();
}

}  // namespace ktr::tracker
