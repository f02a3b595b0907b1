#include "tracker/dialogs/song_recovery.h"

#include "song/song_file.h"
#include "tracker/files/music_directory.h"
#include "tracker/files/song_files.h"
#include "tracker/files/tick_held_file_ui.h"

namespace ktr::tracker {

bool SongRecovery::keepUnsavedSong() {
  if (!document_.unsaved()) return true;
  sequencer_.stopPlayback();
  changeToDirectory(song_.info.musicDirectory, dos_);
  updateCounts(song_, line_);
  // Nobody is there to answer a box.
  SilentFileUi silent;
  if (saveSongFile(song_, dos_, silent, recoveryFileName, false)) return true;
  // A music directory that takes no file: the start directory, where KTR.CFG goes.
  return dos_.changeDirectory(state_.startDirectory) && saveSongFile(song_, dos_, silent, recoveryFileName, false);
}

bool SongRecovery::offerRecoveredSong() {
  changeToDirectory(song_.info.musicDirectory, dos_);
  if (!dos_.exists(recoveryFileName) &&
      !(dos_.changeDirectory(state_.startDirectory) && dos_.exists(recoveryFileName))) {
    return false;
  }
  char title[31];
  ui::Dialogs::centredTitle(recoveryQuestion, title);
  screen_.setCursorShape(32, 0);
  screen_.drawWindow(24, 25, 55, 32, title);
  const bool load = dialogs_.confirmOkCancel() == ui::confirmOk;
  frame_.repaint();
  if (!load) return false;
  sequencer_.stopPlayback();
  {
    pc::InterruptLock lock(line_);
    SequencerNewSongHooks hooks(sequencer_);
    newSong(song_, hooks);
  }
  bool loaded = false;
  {
    TickHeldFileUi ui(line_, fileUi_);
    loaded = loadSongFile(song_, dos_, ui, recoveryFileName);
    updatePatternCount(song_);
    updateOrderLength(song_);
  }
  if (!loaded) {
    document_.stepsForgotten();
    return false;
  }
  document_.songRecovered();
  dos_.deleteFile(recoveryFileName);
  state_.screenId = screenNone;
  return true;
}

}  // namespace ktr::tracker
