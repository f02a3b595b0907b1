#pragma once
// ktrplay -o: a song rendered offline on the emulated PC into a WAV file. Part of
// the program, not of the player library: it wires the library to the platform.
#include <array>
#include <string>

#include "platform/opl_card.h"
#include "player/player_program.h"
#include "song/song_slot.h"

namespace ktr {

// Renders options.songPath to options.outputPath, and with options.stems each
// sounding track alone beside it; the exit status.
int renderToWav(const PlayerOptions& options, platform::ChipChoice chip);

// OUT.wav's stem of a track: OUT-01.wav ... OUT-09.wav, and OUT-BD, -SD, -TO, -CY,
// -HH (the tracker's labels) for the rhythm tracks 6-10 of a percussion song.
std::string stemPath(const std::string& mixPath, int track, bool percussion);
// The tracks that hold a note in a pattern the order list plays.
std::array<bool, tracksPerPattern> soundingTracks(const SongSlot& slot, int trackCount);

}  // namespace ktr
