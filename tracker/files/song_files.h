#pragma once
// Songs to and from disk by the file name's kind: what Save Music, the quick save and
// the recovery file share.
#include <memory>
#include <string_view>

#include "engine/sequencer.h"

#include "pc/dos.h"
#include "pc/interrupts.h"
#include "song/file_ui.h"
#include "song/song.h"
#include "tracker/files/song_exporter.h"

namespace ktr::tracker {

inline constexpr std::string_view unknownExtensionError = "Name must end in .KTR, .ROL, .MID or .VGM";

// The song file writer for a name ending in ".KTR", the ROL export for ".ROL"; any
// other name is refused with `unknownExtensionError`. Names with blanks at the end
// are passed without them.
bool saveByExtension(const Song& song, pc::DosServices& dos, FileUi& ui, std::string_view name,
                     bool confirmOverwrite);

inline constexpr std::string_view vgmCreateError = "VGM file create error";
inline constexpr std::string_view vgmLoadError = "A VGM file is an export: it cannot be loaded";
// A name DOS would refuse: a blank, a '*', a base longer than 8 characters, ...
inline constexpr std::string_view invalidNameError = "Not a valid file name";

// True for a name ending in ".VGM" (any case, blanks at the end ignored).
bool isVgmName(std::string_view name);
// The same for ".ROL": an export, which loses what a ROL cannot hold (the effects).
bool isRolName(std::string_view name);

// The song as a VGM file made by `exporter`, from a copy taken with the tick held
// off; with `confirmOverwrite` asks before replacing a file of that name. The song
// stays as it was, unsaved if it was: the tracker cannot load a VGM file. An export
// of more than 24 hours asks `watch` first, which is told the progress and may
// cancel; a cancelled one leaves any old file and shows no error.
bool exportVgm(const Song& song, SongExporter& exporter, pc::DosServices& dos, pc::InterruptLine& line,
               FileUi& ui, ExportWatch& watch, std::string_view name, bool confirmOverwrite);

inline constexpr double longExportSeconds = 24.0 * 3600.0;

inline constexpr std::string_view midiCreateError = "MIDI file create error";

// True for a name ending in ".MID" (any case, blanks at the end ignored).
bool isMidiName(std::string_view name);

// The song as a standard MIDI file (4 rows a beat), from a copy taken with the tick
// held off; with `confirmOverwrite` asks before replacing a file of that name. Like a
// VGM file it is an export: a MIDI file holds neither the instruments' operators nor
// most effects, so the song keeps its name and its unsaved mark.
bool exportMidiFile(const Song& song, pc::DosServices& dos, pc::InterruptLine& line, FileUi& ui,
                    std::string_view name, bool confirmOverwrite);

// updatePatternCount and updateOrderLength, with the tick held off (it reads both).
void updateCounts(Song& song, pc::InterruptLine& line);

// A load reads into a song of its own, so that a failure leaves the current song,
// its file name and its undo history alone: this one starts as newSong would
// leave the current song (its mode and directories kept).
std::unique_ptr<Song> songToReadInto(const Song& current);
// The song read becomes the current one (playback stopped first): its counts
// updated and the Sequencer and the chip's rhythm mode reset as newSong resets
// them, with the tick held off.
void replaceSong(Song& current, const Song& read, Sequencer& sequencer, pc::InterruptLine& line);

}  // namespace ktr::tracker
