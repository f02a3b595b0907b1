#pragma once
// Ctrl+S: saves under the song's file name in the music directory, without asking
// before replacing the file. A song without a file name, or with the name of the
// MIDI file it was imported from, is not saved (the caller opens Save Music).
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "song/file_ui.h"
#include "song/song.h"
#include "tracker/frame/song_document.h"

namespace ktr::tracker {

class QuickSave {
 public:
  QuickSave(Song& song, pc::DosServices& dos, pc::InterruptLine& line, FileUi& ui, SongDocument& document)
      : song_(song), dos_(dos), line_(line), ui_(ui), document_(document) {}

  // False when the file name is empty, blank or a .MID; true otherwise, also when
  // the save failed (the error has been shown).
  bool quickSave();

 private:
  Song& song_;
  pc::DosServices& dos_;
  pc::InterruptLine& line_;
  FileUi& ui_;
  SongDocument& document_;
};

}  // namespace ktr::tracker
