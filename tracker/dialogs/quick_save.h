#pragma once
// Ctrl+S: saves under the song's file name in the directory it was loaded from or
// last saved to (never where the file screens were merely browsed since), without
// asking before replacing the file. A song without a file name, with the name of
// the MIDI file it was imported from, or whose directory is gone, is not saved (the
// caller opens Save Music).
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "song/file_ui.h"
#include "song/song.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/song_document.h"

namespace ktr::tracker {

class QuickSave {
 public:
  QuickSave(Song& song, AppState& state, pc::DosServices& dos, pc::InterruptLine& line, FileUi& ui,
            SongDocument& document)
      : song_(song), state_(state), dos_(dos), line_(line), ui_(ui), document_(document) {}

  // False when the file name is empty, blank or a .MID, or its directory cannot be
  // entered; true otherwise, also when the save failed (the error has been shown).
  bool quickSave();

 private:
  Song& song_;
  AppState& state_;
  pc::DosServices& dos_;
  pc::InterruptLine& line_;
  FileUi& ui_;
  SongDocument& document_;
};

}  // namespace ktr::tracker
