#pragma once
// How long an operator's envelope takes, from the chip's rate rules: the attack from
// silence to full level, the decay from there to the sustain level and the release
// from the sustain level to silence, for one note. Pure arithmetic, no chip.
#include <cstdint>

#include "song/song.h"

namespace ktr::oplmap {

// The block and F-number a note (1-96, C-0 to B-7) is played with, unbent.
struct NotePitch {
  int block = 0;
  int fNumber = 0;
};
NotePitch notePitch(int note);

struct EnvelopeTimes {
  // Effective rates 0-63 (0: the stage never moves).
  int attackRate = 0;
  int decayRate = 0;
  int releaseRate = 0;
  // The level the decay stops at, in envelope steps of 0.1875 dB (0 loudest, 496 for
  // the deepest sustain level).
  int sustainLevel = 0;
  // Milliseconds; infinity where the stage never ends (rate 0).
  double attackMs = 0;
  double decayMs = 0;
  double releaseMs = 0;
  // The shortest span a step of each stage's rate can be off by, in milliseconds:
  // steps fall on a chip-wide clock, not on the key-on.
  double attackGrainMs = 0;
  double decayGrainMs = 0;
  double releaseGrainMs = 0;
};

// From the operator's attack, decay, sustain and release, its key scale rate bit and
// the pitch; the note-select bit is taken as 0, as the driver sets it.
EnvelopeTimes envelopeTimes(const OperatorParams& op, NotePitch pitch);

// Decay and release level change per sample, in envelope steps, of a rate.
double envelopeStepsPerSample(int rate);

}  // namespace ktr::oplmap
