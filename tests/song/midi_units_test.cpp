#include "song/midi_units.h"

#include <gtest/gtest.h>

namespace ktr {
namespace {

TEST(MidiUnits, NotesMapMiddleCToC4AndStopAtTheChipsOctaves) {
  struct Case {
    int midi;
    int cell;
  };
  const Case cases[] = {{60, 49}, {12, 1}, {107, 96}, {69, 58}, {11, 0}, {108, 0}, {0, 0}, {127, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.midi);
    EXPECT_EQ(cellNoteForMidiNote(c.midi), c.cell);
    if (c.cell != 0) {
      EXPECT_EQ(midiNoteForCellNote(c.cell), c.midi);
    }
  }
  EXPECT_EQ(midiNoteForCellNote(0), -1);
  EXPECT_EQ(midiNoteForCellNote(97), -1);
}

TEST(MidiUnits, VelocityCurveIsLinearToFullVolumeAndRises) {
  struct Case {
    int velocity;
    int volume;
  };
  const Case cases[] = {{127, 64}, {64, 32}, {96, 48}, {1, 1}, {2, 1}, {0, 0}, {-5, 0}, {200, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.velocity);
    EXPECT_EQ(volumeForVelocity(c.velocity), c.volume);
  }
  for (int v = 1; v < 127; ++v) EXPECT_LE(volumeForVelocity(v), volumeForVelocity(v + 1)) << v;
}

TEST(MidiUnits, EveryAudibleVolumeSurvivesTheWayThroughAVelocity) {
  for (int volume = 1; volume <= 64; ++volume) {
    const int velocity = velocityForVolume(volume);
    EXPECT_GE(velocity, 1);
    EXPECT_LE(velocity, 127);
    EXPECT_EQ(volumeForVelocity(velocity), volume) << volume;
  }
  EXPECT_EQ(velocityForVolume(64), 127);
  EXPECT_EQ(velocityForVolume(0), 1);
}

}  // namespace
}  // namespace ktr
