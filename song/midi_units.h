#pragma once
// MIDI note numbers and velocities in the song's units: one definition for MIDI files
// read and written and for notes played in from a MIDI keyboard.
#include <cstdint>

namespace ktr {

// MIDI note 60 is C-4 as the pattern editor names it (cell note 49); cell notes 1-96
// (C-0..B-7) are MIDI notes 12-107.
inline constexpr int midiNoteOfC0 = 12;
inline constexpr int lowestMidiCellNote = midiNoteOfC0;
inline constexpr int highestMidiCellNote = midiNoteOfC0 + 95;

// The cell note of a MIDI note, 0 when the chip's eight octaves do not hold it.
constexpr std::uint8_t cellNoteForMidiNote(int midiNote) {
  if (midiNote < lowestMidiCellNote || midiNote > highestMidiCellNote) return 0;
  return static_cast<std::uint8_t>(midiNote - midiNoteOfC0 + 1);
}
// Cell notes 1-96; anything else gives -1.
constexpr int midiNoteForCellNote(int cellNote) {
  if (cellNote < 1 || cellNote > 96) return -1;
  return cellNote - 1 + midiNoteOfC0;
}

// Velocity to track volume: volume = velocity × 64 / 127, rounded to the nearest
// (127 gives the full volume 64, 64 gives 32, 1 gives 1; 0, a note-off, gives 0;
// values past 127 count as 127). The chip's track volume is close to a decibel
// scale (a step is about 0.37 dB, volume 1 lies 23 dB below 64), so from 64 to 127
// this follows General MIDI's 40·log10(velocity / 127) curve to within about a
// decibel, and below it bends into the chip's range: soft notes stay audible.
constexpr std::uint8_t volumeForVelocity(int velocity) {
  if (velocity <= 0) return 0;
  if (velocity > 127) velocity = 127;
  return static_cast<std::uint8_t>((velocity * 64 + 63) / 127);
}

// The inverse, for writing MIDI: volumeForVelocity(velocityForVolume(v)) == v for
// every volume 1-64. Volume 0 (silent) gives velocity 1, the softest a note-on can
// be; volumes past 64 count as 64.
constexpr int velocityForVolume(int volume) {
  if (volume <= 0) return 1;
  if (volume > 64) volume = 64;
  return (volume * 127 + 32) / 64;
}

}  // namespace ktr
