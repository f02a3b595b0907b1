#include "tracker/load_save/load_music_screen.h"

#include <optional>

#include "interchange/interchange_files.h"
#include "interchange/rol_import.h"
#include "pc/dos_names.h"
#include "song/song_file.h"
#include "tracker/files/music_directory.h"
#include "tracker/files/song_files.h"
#include "tracker/files/tick_held_file_ui.h"
#include "tracker/load_save/midi_import_boxes.h"

namespace ktr::tracker {

void LoadMusicScreen::run() {
  parts_.list.typingMode = 0;
  returnDirectory_.clear();
  changeToDirectory(parts_.song.info.musicDirectory, parts_.dos);
  rebuildList_ = true;
  runFileScreen(parts_, rebuildList_, [this](int key) { handleKey(key); }, [this] { addDemoEntry(); });
  if (!returnDirectory_.empty()) {
    if (parts_.dos.changeDirectory(returnDirectory_)) rememberDirectory(parts_.song.info.musicDirectory, parts_.dos);
    returnDirectory_.clear();
  }
}

bool LoadMusicScreen::inDemoDirectory() {
  return !demoDirectory_.empty() && parts_.dos.currentDirectory() == demoDirectory_;
}

void LoadMusicScreen::addDemoEntry() {
  demoEntry_ = UINT32_MAX;
  if (demoDirectory_.empty() || inDemoDirectory()) return;
  ui::FileList& list = parts_.list;
  const bool parentFirst = list.fileCount > 0 && list.files[0].text() == "..";
  demoEntry_ = parentFirst ? 1 : 0;
  list.insert(demoEntry_, demoEntryName, ui::FileKind::directory);
  list.setSongName(demoEntry_, demoEntryTitle);
}

bool LoadMusicScreen::openStartSong(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  const std::string before = parts_.dos.currentDirectory();
  if (slash == std::string::npos || name.empty() || !parts_.dos.changeDirectory(directory)) {
    // No directory to find it in: the error a missing file gets.
    TickHeldFileUi ui(parts_.line, parts_.fileUi);
    ui.showError(ktrOpenError);
    return false;
  }
  const ui::FileKind kind = isMidiFileName(name)  ? ui::FileKind::midiFile
                            : isRolFileName(name) ? ui::FileKind::rolFile
                                                  : ui::FileKind::songFile;
  const bool loaded = load(kind, name);
  if (loaded && !inDemoDirectory()) rememberDirectory(parts_.song.info.musicDirectory, parts_.dos);
  parts_.dos.changeDirectory(before);
  return loaded;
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
    if (entry->kind == ui::FileKind::vgmFile) {
      parts_.fileUi.showError(vgmLoadError);
    } else if (entry->kind != ui::FileKind::directory) {
      load(entry->kind, entry->text());
    } else if (list.fileCursor == demoEntry_) {
      const std::string here = parts_.dos.currentDirectory();
      if (parts_.dos.changeDirectory(demoDirectory_)) returnDirectory_ = here;
      rebuildList_ = true;
    } else if (!returnDirectory_.empty() && entry->text() == ".." && inDemoDirectory()) {
      parts_.dos.changeDirectory(returnDirectory_);
      returnDirectory_.clear();
      rebuildList_ = true;
    } else {
      enterDirectory(parts_, entry->text(), rebuildList_);
    }
    return;
  }
  const int c = ui::Keyboard::scanToChar(key, false);
  if (c > ' ') list.typeToFind(pc::upperAscii(static_cast<char>(c)), ui::typingClockMs(parts_.dos.timeOfDay()));
}

bool LoadMusicScreen::load(ui::FileKind kind, std::string_view name) {
  if (!parts_.document.mayDiscard(unsavedLoadQuestion)) return false;
  const bool midi = kind == ui::FileKind::midiFile ||
                    (kind == ui::FileKind::rolFile && looksLikeMidi(parts_.dos, name));
  if (midi) {
    const std::optional<int> rows = askRowsPerBeat(parts_, rowsPerBeat_);
    if (!rows) return false;
    rowsPerBeat_ = *rows;
  }
  parts_.sequencer.stopPlayback();
  // Read into a song of its own: a file that fails to load leaves the current
  // song, its name and its undo history as they were.
  const std::unique_ptr<Song> read = songToReadInto(parts_.song);
  bool loaded = false;
  std::vector<std::string> report;
  {
    TickHeldFileUi ui(parts_.line, parts_.fileUi);
    if (midi) {
      loaded = importMidiEntry(*read, name, ui, report);
    } else if (kind == ui::FileKind::songFile) {
      loaded = loadSongFile(*read, parts_.dos, ui, name);
    } else {
      loaded = importRol(*read, name, parts_.dos, banks_, ui, bankSearch_);
    }
  }
  if (!loaded) return false;
  fillBlank(read->info.fileName);
  // A name longer than DOS allows is not the song's file name: Ctrl+S asks for one.
  if (pc::fitsDosName(name)) {
    const std::string upper = pc::upperAscii(name);
    std::copy(upper.begin(), upper.end(), read->info.fileName.begin());
  }
  replaceSong(parts_.song, *read, parts_.sequencer, parts_.line);
  // A demo song is saved where the music directory is, not among the demos.
  parts_.state.songDirectory = inDemoDirectory() ? std::string() : parts_.dos.currentDirectory();
  parts_.document.songReplaced();
  parts_.state.showSongAfterFile();
  if (!report.empty()) {
    // The panels name the song the report is about.
    parts_.frame.repaint();
    showImportReport(parts_, report);
  }
  return true;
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
