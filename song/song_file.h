#pragma once
// The .KTR song file: the tracker's reader and writer, and the player's silent
// reader into a song slot.
//
// Layout: a 52-byte header, the 256 order entries, one record per instrument slot
// in use (42 bytes, or 28 for a one-operator rhythm instrument; version 1 adds a
// form byte and, for four operators, 28 bytes more), then for each
// stored pattern one block per track, raw (flag 0, 320 bytes) or run-length
// (flag 1, runs of a count byte and a cell), whichever the writer finds shorter.
#include <array>
#include <cstddef>
#include <string_view>

#include "pc/dos.h"
#include "song/file_ui.h"
#include "song/song.h"
#include "song/song_slot.h"

namespace ktr {

inline constexpr std::size_t ktrHeaderSize = 52;
// Bytes 0-14 of the header: the signature text, the end-of-text mark and a NUL.
inline constexpr std::array<char, 15> ktrSignature = {'(', 'C', ')', 'h', 'e', 'x', 'l', 'u', 'm', '-',
                                                      'K', 'T', 'R', '\x1A', '\0'};
inline constexpr std::uint8_t ktrFormatVersion = 0;
// A song with a four-operator instrument in use is written as version 1: each
// instrument record then ends with a form byte (docs/ktr-format.md). Readers that
// know only version 0 refuse it at the header.
inline constexpr std::uint8_t ktrFormatVersionFourOperator = 1;
inline constexpr std::size_t ktrHeaderNameOffset = 16;
inline constexpr std::size_t ktrHeaderNameSize = 31;

inline constexpr std::string_view ktrBusyLoading = "Loading Music from KTR file";
inline constexpr std::string_view ktrBusySaving = "Saving Music to KTR file";
inline constexpr std::string_view ktrOpenError = "KTR file open error";
inline constexpr std::string_view ktrHeaderError = "KTR file header error";
inline constexpr std::string_view ktrInstrumentError = "KTR file instrument error";
inline constexpr std::string_view ktrCreateError = "KTR file create error";

// Reads a song file into `song`, which the caller has reset with newSong. Returns
// true on success; the caller then sets fileName and runs updatePatternCount and
// updateOrderLength. On failure the error has been shown and the song holds what
// was read before the fault (cells the file no longer covered stay empty).
// Speed, tempo and mode are kept as stored, even where the editors would not allow
// them (speed 0, tempo below 50).
bool loadSongFile(Song& song, pc::DosServices& dos, FileUi& ui, std::string_view path);

// Writes `song`. The name must be at most 12 characters and contain a '.'. With
// `confirmOverwrite`, asks before replacing an existing file. The data go to a
// temporary file that replaces the old one only when every write succeeded; on any
// failure the old file is untouched and "KTR file create error" is shown.
bool saveSongFile(const Song& song, pc::DosServices& dos, FileUi& ui, std::string_view path,
                  bool confirmOverwrite);

// The version saveSongFile writes: 1 when a slot in use is a four-operator voice.
std::uint8_t songFormatVersion(const Song& song);

// The player's reader: silent, into an empty slot; marks it loaded on success.
// Fails for a slot already loaded and on every fault of the file, a short one
// included. Resets only the instruments' kind, voice, panning, name and the
// first operator's connection before reading; the rest of the slot keeps what it
// held where the file does not overwrite it.
bool readSongSlot(SongSlot& slot, pc::DosServices& dos, std::string_view path);

}  // namespace ktr
