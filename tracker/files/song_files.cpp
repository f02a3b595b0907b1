#include "tracker/files/song_files.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interchange/midi_export.h"
#include "interchange/rol_export.h"
#include "pc/dos_names.h"
#include "song/song_file.h"

namespace ktr::tracker {

bool saveByExtension(const Song& song, pc::DosServices& dos, FileUi& ui, std::string_view name,
                     bool confirmOverwrite) {
  const std::size_t last = name.find_last_not_of(' ');
  name = last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
  const std::size_t dot = name.find_last_of('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  if (pc::equalsIgnoringCase(extension, ".KTR")) return saveSongFile(song, dos, ui, name, confirmOverwrite);
  if (pc::equalsIgnoringCase(extension, ".ROL")) {
    // ROL songs and their banks hold two operators an instrument.
    const std::string fourOperators = fourOperatorSlotList(song.instruments);
    if (!fourOperators.empty()) {
      const bool halves = ui.confirmTwoOperatorHalves(fourOperators);
      ui.repaint();
      if (!halves) return false;
    }
    return exportRol(song, name, confirmOverwrite, dos, ui);
  }
  // Any other name would become a ROL file and a bank the lists never show.
  ui.showError(unknownExtensionError);
  return false;
}

namespace {

bool endsIn(std::string_view name, std::string_view extension) {
  const std::size_t last = name.find_last_not_of(' ');
  name = last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
  return name.size() >= extension.size() &&
         pc::equalsIgnoringCase(name.substr(name.size() - extension.size()), extension);
}

}  // namespace

bool isVgmName(std::string_view name) { return endsIn(name, ".VGM"); }
bool isMidiName(std::string_view name) { return endsIn(name, ".MID"); }
bool isRolName(std::string_view name) { return endsIn(name, ".ROL"); }

bool exportMidiFile(const Song& song, pc::DosServices& dos, pc::InterruptLine& line, FileUi& ui,
                    std::string_view name, bool confirmOverwrite) {
  std::unique_ptr<Song> copy;
  {
    pc::InterruptLock lock(line);
    copy = std::make_unique<Song>(song);
  }
  return exportMidi(*copy, name, confirmOverwrite, dos, ui);
}

bool exportVgm(const Song& song, SongExporter& exporter, pc::DosServices& dos, pc::InterruptLine& line,
               FileUi& ui, ExportWatch& watch, std::string_view name, bool confirmOverwrite) {
  if (confirmOverwrite && dos.exists(name)) {
    const bool replace = ui.confirmOverwrite(name);
    ui.repaint();
    if (!replace) return false;
  }
  std::unique_ptr<Song> copy;
  {
    pc::InterruptLock lock(line);
    copy = std::make_unique<Song>(song);
  }
  // A repeating song's file holds two passes.
  const PlayTime time = calculatePlayTime(*copy);
  const double seconds = time.totalMs / 1000.0 * (time.result == PlayTimeResult::repeat ? 2 : 1);
  if (seconds > longExportSeconds) {
    const bool goOn = watch.confirmLong(seconds);
    ui.repaint();
    if (!goOn) return false;
  }
  ui.showBusy("Saving Music to VGM file");
  std::unique_ptr<pc::DosFile> file = dos.create(name);
  bool cancelled = false;
  const bool written = file && exporter.vgm(*copy, *file, [&](double done, double total) {
    cancelled = cancelled || !watch.goOn(done, total);
    return !cancelled;
  });
  if (cancelled) {
    ui.repaint();
    return false;
  }
  if (!written || !file->commit()) {
    ui.showError(vgmCreateError);
    return false;
  }
  ui.repaint();
  return true;
}

std::unique_ptr<Song> songToReadInto(const Song& current) {
  auto song = std::make_unique<Song>(current);
  NoNewSongHooks none;
  newSong(*song, none);
  return song;
}

void replaceSong(Song& current, const Song& read, Sequencer& sequencer, pc::InterruptLine& line) {
  pc::InterruptLock lock(line);
  current = read;
  updatePatternCount(current);
  updateOrderLength(current);
  current.deriveTrackCount();
  SequencerNewSongHooks hooks(sequencer);
  hooks.resetSequencerState();
  hooks.setRhythmMode(current.info.mode == modePercussion);
}

void updateCounts(Song& song, pc::InterruptLine& line) {
  pc::InterruptLock lock(line);
  updatePatternCount(song);
  updateOrderLength(song);
}

}  // namespace ktr::tracker
