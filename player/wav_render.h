#pragma once
// ktrplay -o: a song rendered offline on the emulated PC into a WAV file. Part of
// the program, not of the player library: it wires the library to the platform.
#include <string>

#include "platform/opl_card.h"
#include "player/player_program.h"

namespace ktr {

// Renders options.songPath to options.outputPath; the exit status.
int renderToWav(const PlayerOptions& options, platform::ChipChoice chip);

}  // namespace ktr
