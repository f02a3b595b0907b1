#include "tracker/load_save/load_music_screen.h"

#include "interchange/rol_import.h"
#include "pc/dos_names.h"
#include "song/song_file.h"
#include "tracker/files/music_directory.h"
#include "tracker/files/tick_held_file_ui.h"

namespace ktr::tracker {

void LoadMusicScreen::run() {
  parts_.list.typingMode = 0;
  changeToDirectory(parts_.song.info.musicDirectory, parts_.dos);
  rebuildList_ = true;
  runFileScreen(parts_, rebuildList_, [this](int key) { handleKey(key); });
}

void LoadMusicScreen::drawView() {
  parts_.screen.setCursorShape(32, 0);
  drawFileColumns(parts_.screen, parts_.list, true);
}

void LoadMusicScreen::handleKey(int key) {
  ui::FileList& list = parts_.list;
  if (list.moveByKey(key)) return;
  if (key == ui::scan::enter) {
    const ui::FileEntry* entry = list.selected();
    if (entry == nullptr) return;  // nothing to open in an empty list
    if (entry->kind == ui::FileKind::directory) {
      enterDirectory(parts_, entry->text(), rebuildList_);
    } else {
      load(*entry);
    }
    return;
  }
  const int c = ui::Keyboard::scanToChar(key, false);
  if (c > ' ') list.typeToFind(pc::upperAscii(static_cast<char>(c)), ui::typingClockMs(parts_.dos.timeOfDay()));
}

void LoadMusicScreen::load(const ui::FileEntry& entry) {
  if (!parts_.document.mayDiscard(unsavedLoadQuestion)) return;
  Song& song = parts_.song;
  parts_.sequencer.stopPlayback();
  {
    pc::InterruptLock lock(parts_.line);
    SequencerNewSongHooks hooks(parts_.sequencer);
    newSong(song, hooks);
  }
  bool loaded = false;
  {
    TickHeldFileUi ui(parts_.line, parts_.fileUi);
    loaded = entry.kind == ui::FileKind::songFile ? loadSongFile(song, parts_.dos, ui, entry.text())
                                                  : importRol(song, entry.text(), parts_.dos, banks_, ui, bankSearch_);
    if (loaded) {
      fillBlank(song.info.fileName);
      const std::string_view name = entry.text();
      std::copy(name.begin(), name.end(), song.info.fileName.begin());
    }
    // Also after a failure: the counts then describe what the reader got to.
    updatePatternCount(song);
    updateOrderLength(song);
  }
  if (loaded) {
    parts_.document.songReplaced();
    parts_.state.showFrameOnly();
  } else {
    parts_.document.stepsForgotten();
  }
}

}  // namespace ktr::tracker
