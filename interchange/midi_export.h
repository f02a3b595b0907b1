#pragma once
// Standard MIDI file export: the song walked in play order (as the ROL export walks
// it) written as an SMF of format 1. The first MIDI track holds the name, a 4/4
// time signature and the tempo map (the speed and tempo, effects A and T included,
// with a beat of `rowsPerBeat` rows); then one MIDI track per tracker track, on
// channels 1-9 by track, the rhythm voices on channel 10 as General MIDI drums.
// Notes carry velocities from their volumes (song/midi_units.h), key offs are Note
// Offs, and an instrument named as a patch of the library carries its GM program.
#include <string>
#include <string_view>
#include <vector>

#include "interchange/midi_file.h"
#include "interchange/midi_import.h"
#include "pc/dos.h"
#include "song/file_ui.h"
#include "song/song.h"

namespace ktr {

struct MidiExportOptions {
  int rowsPerBeat = defaultRowsPerBeat;  // minRowsPerBeat..maxRowsPerBeat
};

// What the file could not carry.
struct MidiExportReport {
  int notes = 0;
  std::string effectLetters;  // effects left out, in alphabetical order
  int effectCells = 0;        // cells whose effect was left out
  int portamentos = 0;        // G or L with a note, written as a plain note
  int volumeChanges = 0;      // volumes without a note while one sounds
  int instrumentsWithoutProgram = 0;
  int tempoClamped = 0;       // rows slower than MIDI's longest beat
};

MidiFile midiFromSong(const Song& song, const MidiExportOptions& options, MidiExportReport& report);

// Lines for the user, as midiImportSummary gives them: the notes written, then
// what was left out. Empty kinds are not named.
std::vector<std::string> midiExportSummary(const MidiExportReport& report);

// Writes the Song to `fileName`; with `confirmOverwrite` asks before replacing an
// existing file. Reads the Song only; on true the caller sets fileName. A failed
// write leaves any old file intact ("MIDI file create error").
bool exportMidi(const Song& song, std::string_view fileName, bool confirmOverwrite, pc::DosServices& dos,
                FileUi& ui, const MidiExportOptions& options = {}, MidiExportReport* report = nullptr);

}  // namespace ktr
