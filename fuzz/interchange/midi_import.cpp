// Any bytes as a Standard MIDI file: read it, and when it reads, make a song of it
// on a grid taken from the input, write that song as MIDI again and read the export
// back, which must give every note it wrote and leave nothing out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "interchange/midi_export.h"
#include "interchange/midi_file.h"
#include "interchange/midi_import.h"
#include "song/song.h"

namespace {

std::unique_ptr<ktr::Song> freshSong() {
  auto song = std::make_unique<ktr::Song>();
  ktr::NoNewSongHooks hooks;
  ktr::newSong(*song, hooks);
  return song;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ktr::MidiFile file;
  std::string error;
  if (!ktr::readMidiFile(std::span(data, size), file, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  const int rowsPerBeat = 1 + static_cast<int>(size % ktr::maxRowsPerBeat);
  auto song = freshSong();
  ktr::MidiImportReport report;
  if (!ktr::songFromMidi(file, rowsPerBeat, *song, report, error)) return 0;
  ktr::updatePatternCount(*song);
  ktr::updateOrderLength(*song);
  if (song->order.length > ktr::maxPatterns || report.notes < 0 || report.leftOut() < 0) __builtin_trap();

  ktr::MidiExportOptions options;
  options.rowsPerBeat = rowsPerBeat;
  ktr::MidiExportReport written;
  const std::vector<std::uint8_t> bytes = ktr::midiFileBytes(ktr::midiFromSong(*song, options, written));
  ktr::MidiFile again;
  if (!ktr::readMidiFile(bytes, again, error)) __builtin_trap();
  auto back = freshSong();
  ktr::MidiImportReport reread;
  if (!ktr::songFromMidi(again, rowsPerBeat, *back, reread, error)) __builtin_trap();
  if (reread.notes != written.notes || reread.leftOut() != 0) __builtin_trap();
  return 0;
}
