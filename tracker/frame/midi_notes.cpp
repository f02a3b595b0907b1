#include "tracker/frame/midi_notes.h"

#include <algorithm>
#include <cmath>

namespace ktr::tracker {

int HeldNotes::trackOf(int midiNote) const {
  for (const Held& h : held_) {
    if (h.note == midiNote && !h.released) return h.track;
  }
  return none;
}

bool HeldNotes::anyHeld() const {
  return std::any_of(held_.begin(), held_.end(), [](const Held& h) { return !h.released; });
}

bool HeldNotes::trackSounding(int track) const {
  return std::any_of(held_.begin(), held_.end(), [track](const Held& h) { return h.track == track; });
}

void HeldNotes::press(int midiNote, int track) {
  // A key struck again, or a track taken over, replaces what it held.
  std::erase_if(held_, [&](const Held& h) { return h.note == midiNote || h.track == track; });
  held_.push_back(Held{midiNote, track, false});
}

int HeldNotes::release(int midiNote) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->note != midiNote || it->released) continue;
    const int track = it->track;
    if (pedal_) {
      it->released = true;
      return none;
    }
    held_.erase(it);
    return track;
  }
  return none;
}

std::vector<int> HeldNotes::pedal(bool down) {
  pedal_ = down;
  std::vector<int> tracks;
  if (down) return tracks;
  for (const Held& h : held_) {
    if (h.released) tracks.push_back(h.track);
  }
  std::erase_if(held_, [](const Held& h) { return h.released; });
  return tracks;
}

int rowAtArrival(int row, int tick, int speed, int tickRate, std::uint64_t age, int lastRow) {
  if (speed <= 0) speed = 1;
  const double ticksAgo = static_cast<double>(age) * 1e-9 * tickRate;
  const double position = row * speed + tick - ticksAgo;
  const int nearest = static_cast<int>(std::floor(position / speed + 0.5));
  return std::clamp(nearest, 0, lastRow);
}

}  // namespace ktr::tracker
