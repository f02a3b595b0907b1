#pragma once
// ktrplay -o SONG.vgm / SONG.vgz and the tracker's Save Music as .VGM: every
// register write the card receives, from the start of initChip to the end of the
// song, at its place on the bus timeline. A song that ends runs to the end of its
// release tail; a song that repeats plays its first pass and then its second,
// which is the loop.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/opl_card.h"
#include "player/player_program.h"
#include "player/song_player.h"
#include "player/song_render.h"
#include "player/vgm_file.h"
#include "song/song.h"

namespace ktr {

// Puts the song into the player's slot 0; false with why.
using SongLoader = std::function<bool(SongPlayer& player, std::string& error)>;

// Told how far the export has got; false cancels it.
using VgmProgress = std::function<bool(const RenderProgress&)>;

// Writes the VGM file of the song `load` gives into `out` as it is rendered, the
// GD3 tag naming `program` and the song, or `fallbackTitle` for a nameless one.
// False, with `error` saying why, when the chip is none, the load fails, the output
// fails or `progress` cancelled ("cancelled").
bool exportVgm(VgmOutput& out, platform::ChipChoice chip, std::string_view fallbackTitle, std::string_view program,
               const SongLoader& load, const VgmProgress& progress, std::string& error);

// The same into the file `path` (gzip-compressed with `gzip`), which takes its
// name only when whole; memory stays small whatever the song's length.
bool writeVgmFile(const std::string& path, bool gzip, platform::ChipChoice chip, std::string_view fallbackTitle,
                  std::string_view program, const SongLoader& load, const VgmProgress& progress,
                  std::string& error);

// The VGM file of a song in memory into `out`; a nameless one takes its file
// name's base.
bool exportSongVgm(VgmOutput& out, const Song& song, platform::ChipChoice chip, std::string_view program,
                   const VgmProgress& progress, std::string& error);
// The same, whole in memory; empty when none can be made.
std::vector<std::uint8_t> songVgm(const Song& song, platform::ChipChoice chip, std::string_view program);

// Exports options.songPath to options.outputPath; the exit status.
int renderToVgm(const PlayerOptions& options, platform::ChipChoice chip);

}  // namespace ktr
