#pragma once
// What the screens that play from a MIDI keyboard share: which held key sounds on
// which track, the sustain pedal that keeps released notes sounding, and where a note
// arriving while the song plays belongs.
#include <cstdint>
#include <vector>

namespace ktr::tracker {

// A screen that takes notes from MIDI: the global keys route them to it.
class MidiNoteTaker {
 public:
  virtual ~MidiNoteTaker() = default;
  // `arrival` and `now` on the MIDI input's clock, in nanoseconds.
  virtual void midiNoteOn(int midiNote, int velocity, std::uint64_t arrival, std::uint64_t now) = 0;
  virtual void midiNoteOff(int midiNote, std::uint64_t arrival, std::uint64_t now) = 0;
  virtual void midiSustain(bool down) = 0;
};

class HeldNotes {
 public:
  static constexpr int none = -1;

  // The track a held key sounds on, or `none`.
  int trackOf(int midiNote) const;
  bool anyHeld() const;
  // Whether a key held (or kept by the pedal) sounds on the track.
  bool trackSounding(int track) const;
  void press(int midiNote, int track);
  // The key let go: the track to release now, or `none` (not held, or the pedal keeps
  // it sounding until it goes up).
  int release(int midiNote);
  // The pedal: going up returns the tracks of keys let go while it was down (and not
  // struck again since), to release now.
  std::vector<int> pedal(bool down);
  bool pedalDown() const { return pedal_; }
  void clear() { *this = HeldNotes{}; }

 private:
  struct Held {
    int note;
    int track;
    bool released;  // let go, kept by the pedal
  };
  std::vector<Held> held_;
  bool pedal_ = false;
};

// The row a note arriving `age` nanoseconds ago belongs to: the song was at `row`,
// `tick` ticks into it, at `speed` ticks a row and `tickRate` ticks a second. The
// nearest row start, within 0..lastRow of the playing pattern.
int rowAtArrival(int row, int tick, int speed, int tickRate, std::uint64_t age, int lastRow);

}  // namespace ktr::tracker
