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
#include "song/song.h"

namespace ktr {

// Puts the song into the player's slot 0; false with why.
using SongLoader = std::function<bool(SongPlayer& player, std::string& error)>;

// The VGM file (gzip-compressed with `gzip`) of the song `load` gives, the GD3 tag
// naming `program` and the song, or `fallbackTitle` for a nameless one. Empty when
// the chip is none or the load fails (`error` says why) or compression fails.
std::vector<std::uint8_t> songVgm(platform::ChipChoice chip, bool gzip, std::string_view fallbackTitle,
                                  std::string_view program, const SongLoader& load, std::string& error);

// The same for a song in memory; a nameless one takes its file name's base.
std::vector<std::uint8_t> songVgm(const Song& song, platform::ChipChoice chip, std::string_view program);

// Exports options.songPath to options.outputPath; the exit status.
int renderToVgm(const PlayerOptions& options, platform::ChipChoice chip);

}  // namespace ktr
