#include "tracker/load_save/load_music_screen.h"

#include <optional>

#include "interchange/rol_import.h"
#include "pc/dos_names.h"
#include "song/song_file.h"
#include "tracker/files/music_directory.h"
#include "tracker/files/tick_held_file_ui.h"
#include "tracker/load_save/midi_import_boxes.h"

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
  const std::string_view name = entry.text();
  const bool midi = entry.kind == ui::FileKind::midiFile ||
                    (entry.kind == ui::FileKind::rolFile && looksLikeMidi(parts_.dos, name));
  if (midi) {
    const std::optional<int> rows = askRowsPerBeat(parts_, rowsPerBeat_);
    if (!rows) return;
    rowsPerBeat_ = *rows;
  }
  Song& song = parts_.song;
  parts_.sequencer.stopPlayback();
  {
    pc::InterruptLock lock(parts_.line);
    SequencerNewSongHooks hooks(parts_.sequencer);
    newSong(song, hooks);
  }
  bool loaded = false;
  std::vector<std::string> report;
  {
    TickHeldFileUi ui(parts_.line, parts_.fileUi);
    if (midi) {
      loaded = importMidiEntry(song, name, ui, report);
    } else if (entry.kind == ui::FileKind::songFile) {
      loaded = loadSongFile(song, parts_.dos, ui, name);
    } else {
      loaded = importRol(song, name, parts_.dos, banks_, ui, bankSearch_);
    }
    if (loaded) {
      fillBlank(song.info.fileName);
      std::copy(name.begin(), name.end(), song.info.fileName.begin());
    }
    // Also after a failure: the counts then describe what the reader got to.
    updatePatternCount(song);
    updateOrderLength(song);
  }
  if (loaded) {
    parts_.document.songReplaced();
    parts_.state.showFrameOnly();
    if (!report.empty()) {
      // The panels name the song the report is about.
      parts_.frame.repaint();
      showImportReport(parts_, report);
    }
  } else {
    parts_.document.stepsForgotten();
  }
}

bool LoadMusicScreen::importMidiEntry(Song& song, std::string_view name, FileUi& ui,
                                      std::vector<std::string>& report) {
  MidiImportOptions options;
  options.rowsPerBeat = rowsPerBeat_;
  options.libraryBanks = bankSearch_.libraryBanks;
  MidiImportReport counts;
  if (!importMidi(song, name, parts_.dos, banks_, ui, options, counts)) return false;
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || !pc::equalsIgnoringCase(name.substr(dot), ".MID")) {
    report.push_back(std::string(name) + " is a MIDI file: imported as MIDI");
  }
  for (std::string& line : midiImportSummary(counts)) report.push_back(std::move(line));
  return true;
}

}  // namespace ktr::tracker
