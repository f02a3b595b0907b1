#pragma once
// Standard MIDI file import: the file's beats on a grid of rows (4 a beat unless
// chosen), each note at its own pitch on the nearest row, velocity to volume by the
// curve of song/midi_units.h, tempo changes as speed ('A', track 0) and tempo ('T',
// track 1) at their rows, each channel's notes on tracks of their own with chords
// spread over free tracks, channel 10's drums on the rhythm voices, and instruments
// from the patch library by General MIDI program. What does not fit is counted in
// the report, never dropped unsaid.
#include <string>
#include <string_view>
#include <vector>

#include "interchange/bank.h"
#include "interchange/midi_file.h"
#include "pc/dos.h"
#include "song/file_ui.h"
#include "song/song.h"

namespace ktr {

inline constexpr int defaultRowsPerBeat = 4;
inline constexpr int minRowsPerBeat = 1;
inline constexpr int maxRowsPerBeat = 24;

struct MidiImportOptions {
  int rowsPerBeat = defaultRowsPerBeat;  // minRowsPerBeat..maxRowsPerBeat
  // The patch library (KESTRUNE.BNK) to take instruments from: the first that opens.
  std::vector<std::string> libraryBanks;
};

struct MidiImportReport {
  int format = 0;
  int fileTracks = 0;
  bool percussion = false;  // the file has drums on channel 10
  int notes = 0;            // notes written into the patterns
  int tracksUsed = 0;
  // Left out, each counted:
  int tooManyNotes = 0;     // more notes at once than free tracks
  int drumsWithoutVoice = 0;  // drum sounds no rhythm voice plays
  int drumVoiceTaken = 0;   // a second drum for one rhythm voice on one row
  int sameRow = 0;          // a key struck again on the row where it started
  int pastLastRow = 0;      // notes after the last row of the last pattern
  int noSlotLeft = 0;       // notes whose instrument found no free slot
  int pitchBends = 0;       // pitch-bend messages away from the centre
  int brokenEvents = 0;     // messages of the file cut off by the next one
  // Kept, but changed:
  int movedByOctaves = 0;   // notes outside C-0..B-7, moved into them by octaves
  int tempoOutOfRange = 0;  // tempos the song's speed and tempo can't hold, clamped
  int missingPatches = 0;   // instruments the library lacks (their notes are silent)

  int leftOut() const {
    return tooManyNotes + drumsWithoutVoice + drumVoiceTaken + sameRow + pastLastRow + noSlotLeft;
  }
};

// Lines for the user, each a complete statement without a final "." : what came
// in, then one line per kind of loss or change. Empty kinds are not named.
std::vector<std::string> midiImportSummary(const MidiImportReport& report);

// Builds the song from a file already read. False with `error` for what a song
// can't be made of (format 2). Instruments are named, not filled: the caller fills
// them from the library (importMidi does).
bool songFromMidi(const MidiFile& file, int rowsPerBeat, Song& song, MidiImportReport& report,
                  std::string& error);

// Reads `fileName` into the Song as importRol does for a ROL file: the caller has
// stopped playback and run newSong, and on true sets fileName and runs
// updatePatternCount and updateOrderLength. A file that can't be read, or is no
// song, leaves the Song as it was and shows why; so does a library that won't open
// ("Instrument load error from BNK file").
bool importMidi(Song& song, std::string_view fileName, pc::DosServices& dos, BankSlots& banks,
                FileUi& ui, const MidiImportOptions& options, MidiImportReport& report);

// The song name a file gives: its first track's name, printable characters only,
// at most 30; empty when it has none.
std::string midiSongName(const MidiFile& file);

// True when the file starts as a MIDI file does (MThd, or a RIFF RMID wrapper).
bool looksLikeMidi(pc::DosServices& dos, std::string_view fileName);

}  // namespace ktr
