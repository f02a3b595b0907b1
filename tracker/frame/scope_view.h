#pragma once
// The scopes: one small oscilloscope per track of the song, drawn from that track's
// own sound (TrackSound) in a rectangle of the screen, four to a row. Each is
// triggered on a rising zero crossing, so a steady note stands still, and scaled to
// its own peak, so a quiet track is as easy to see as a loud one; its label gives the
// track, its peak in dB and a muted track's "muted".
#include "engine/sequencer_state.h"
#include "song/song.h"
#include "tracker/frame/track_sound.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

// Frames one scope spans across its width (about 10 ms).
inline constexpr std::size_t scopeSpanFrames = 512;

// The sample index in `samples` where the shown span starts: the last rising zero
// crossing that leaves a whole span after it, or the newest span when there is none.
std::size_t scopeTrigger(const std::vector<int>& samples, std::size_t span);

// Bit t of `muted` set: track t is muted.
void drawScopes(ui::TextScreen& screen, const TrackSound& sound, const Song& song, unsigned muted, int x1, int y1,
                int x2, int y2);
unsigned mutedTracks(const SequencerState& play);

}  // namespace ktr::tracker
