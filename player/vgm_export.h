#pragma once
// ktrplay -o SONG.vgm / SONG.vgz: every register write the card receives, from
// the start of initChip to the end of the song, at its place on the bus timeline.
// A song that ends runs to the end of its release tail; a song that repeats plays
// its first pass and then its second, which is the loop.
#include "platform/opl_card.h"
#include "player/player_program.h"

namespace ktr {

// Exports options.songPath to options.outputPath; the exit status.
int renderToVgm(const PlayerOptions& options, platform::ChipChoice chip);

}  // namespace ktr
