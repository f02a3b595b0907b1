/*
 * Checks the tracker's pattern effects by playing small patterns tick by tick. A test writes cells
 * into a Rig, starts playPattern, steps the sequencer and compares volume, pitch, tempo, flags or
 * recorded voice calls with values worked out by hand. Effects that change a value within a row go
 * through trace and runTraces; tests that need the first row, several tracks or the voice calls
 * step the rig themselves. The speed is set before playback starts, and where voice calls are
 * compared, an earlier voices.take() first drops those made by the setup.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/engine/engine_rig.h"

namespace ktr {
namespace {

using testing::fx;
using testing::note;
using testing::Rig;
using Calls = std::vector<std::string>;
using Values = std::vector<int>;

constexpr std::uint8_t c4 = 49;  // C-4
// Pitch counts 32 steps to the semitone as note * 32 + fine, and a fine value of 32 is in tune, so
// C-4 stands at 49 * 32 + 32 = 1600. The recorded voice calls show the note plus 11 as key and
// fine * 256 as bend, so this pitch appears as "on 0 60" with "bend 0 8192".
constexpr int c4Pitch = c4 * 32 + 32;

// Track 0 of pattern 0 holds `rows` from row 0; the pattern plays at `speed` and
// `probe` is read after every tick of the rows after the first (the first row sets
// the scene).
Values trace(Rig& rig, const std::vector<PatternCell>& rows, int speed,
             const std::function<int(const Rig&)>& probe) {
  for (std::size_t r = 0; r < rows.size(); ++r) rig.cell(0, 0, static_cast<int>(r)) = rows[r];
  rig.setSpeed(static_cast<std::uint8_t>(speed));
  rig.sequencer.playPattern(0, 0);
  // The first row is played out unprobed, so the result holds (rows - 1) * speed values: three
  // rows at speed 3 give 6. Value i belongs to row 1 + i / speed only while the rows leave the
  // speed alone.
  rig.ticks(speed);
  Values values;
  for (std::size_t i = speed; i < rows.size() * static_cast<std::size_t>(speed); ++i) {
    rig.ticks(1);
    values.push_back(probe(rig));
  }
  return values;
}

int volume(const Rig& rig) { return rig.state().trackVolume[0]; }
int pitchOf(const Rig& rig) { return rig.pitch(0); }

// The expected list needs one value per tick of the rows after the first. The whole vectors are
// compared, so a list of the wrong length fails as well.
struct TraceCase {
  const char* name;
  std::vector<PatternCell> rows;
  Values expected;
};

// Each case gets a new Rig, so remembered parameters and running slides cannot pass from one case
// to the next. The probe is a plain function pointer, which admits only functions and lambdas that
// capture nothing.
void runTraces(const std::vector<TraceCase>& cases, int speed, int (*probe)(const Rig&)) {
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    EXPECT_EQ(trace(rig, c.rows, speed, probe), c.expected);
  }
}

TEST(EffectA, SetsSpeedButA00DoesNothing) {
  Rig rig;
  // The traced values are ignored. A04 already shortens row 0, so the 12 ticks that trace plays
  // run past row 1 and A00 is certainly executed. The expectations then show that A changes the
  // live speed only and leaves the stored initial speed at 6.
  trace(rig, {fx('A', 4), fx('A', 0)}, 6, volume);
  EXPECT_EQ(rig.song->info.speed, 4);
  EXPECT_EQ(rig.song->info.initialSpeed, 6);
}

// The high digit raises and the low digit lowers. An F in the other digit makes the slide happen
// once, on the row tick, while F0 has no low digit and is a plain slide up by 15. From 40 that
// gives 55, then 70 held at 64.
TEST(EffectD, FineSlidesOnceSlidesEveryTickWithMemory) {
  const PatternCell start = note(c4, 1, 40);
  runTraces({
                {"DFF lowers by 15 once", {start, fx('D', 0xFF)}, {25, 25, 25}},
                {"DF0 raises by 15 every tick", {start, fx('D', 0xF0)}, {55, 64, 64}},
                {"D05 every tick, the row tick included", {start, fx('D', 0x05)}, {35, 30, 25}},
                {"D1F raises by 1 once", {start, fx('D', 0x1F)}, {41, 41, 41}},
                {"D00 repeats the remembered parameter",
                 {start, fx('D', 0x02), fx('D', 0)}, {38, 36, 34, 32, 30, 28}},
                {"DFy with a note and a volume on its row has no effect",
                 {note(c4, 1, 40, 'D', 0xF8), note(c4, 1, 30, 'D', 0xF8)}, {30, 30, 30}},
                {"down stops at 0", {note(c4, 1, 3), fx('D', 0x02)}, {1, 0, 0}},
            },
            3, volume);
}

// The two clamp cases mark the ends of the pitch range. Note 1 starts at 1 * 32 + 32 = 64, which
// is already the lowest pitch. Note 96 starts at 96 * 32 + 32 = 3104, one step above the limit, so
// even a slide up brings it to 3103.
TEST(EffectE, SlidesThePitchInThirtySecondsOfASemitone) {
  const PatternCell start = note(c4, 1, 40);
  runTraces({
                {"EFF leaves the pitch", {start, fx('E', 0xFF)}, {c4Pitch, c4Pitch, c4Pitch}},
                {"EF3 down 3 once", {start, fx('E', 0xF3)}, {c4Pitch - 3, c4Pitch - 3, c4Pitch - 3}},
                {"E2F up 2 once", {start, fx('E', 0x2F)}, {c4Pitch + 2, c4Pitch + 2, c4Pitch + 2}},
                {"E01 down every tick", {start, fx('E', 0x01)}, {c4Pitch - 1, c4Pitch - 2, c4Pitch - 3}},
                {"E30 up every tick", {start, fx('E', 0x30)}, {c4Pitch + 3, c4Pitch + 6, c4Pitch + 9}},
                {"E00 remembers", {start, fx('E', 0x01), fx('E', 0)},
                 {c4Pitch - 1, c4Pitch - 2, c4Pitch - 3, c4Pitch - 4, c4Pitch - 5, c4Pitch - 6}},
                {"clamped at the lowest C", {note(1, 1, 40), fx('E', 0x0F)}, {64, 64, 64}},
                {"clamped at the top", {note(96, 1, 40), fx('E', 0xF0)}, {3103, 3103, 3103}},
            },
            3, pitchOf);
}

TEST(EffectE, E01AtSpeed6MovesSixThirtySecondsPerRow) {
  Rig rig;
  // The probe skips the first row, so index 5 is the last tick of the second row and index 11 the
  // last of the third. The row tick slides too, which makes it six steps per row and not five.
  const Values values = trace(rig, {note(c4, 1, 40), fx('E', 0x01), fx('E', 0x01)}, 6, pitchOf);
  EXPECT_EQ(values[5], c4Pitch - 6);
  EXPECT_EQ(values[11], c4Pitch - 12);
}

// With no note on either track, E lifts the empty pitch to the minimum of 64 and keys the voice
// on. 64 is note 2 with fine 0, hence "on 0 13" and "bend 0 0". The pair comes twice: once while
// the row is read, before track 1's F, and once for the tick's slide, which the clamp holds at 64.
// F writes 16 * 256 = 4096 and leaves the note at 0.
TEST(EffectE, KeysASilentVoiceOnAtTheClampedPitchWhereFOnlyBends) {
  Rig rig;
  rig.cell(0, 0, 0) = fx('E', 0x01);
  rig.cell(0, 1, 0) = fx('F', 0x10);
  rig.setSpeed(1);
  rig.sequencer.playPattern(0, 0);
  rig.voices.take();
  rig.ticks(1);
  EXPECT_EQ(rig.voices.take(), (Calls{"on 0 13", "bend 0 0", "bend 1 4096", "on 0 13", "bend 0 0"}));
  EXPECT_EQ(rig.pitch(0), 64);
  EXPECT_EQ(rig.state().trackNote[1], 0);
}

// A valid F bends the voice before the note's key off, and the note then starts without resetting
// the fine value. With 0x40 the order of the calls changes: F does nothing, so the bend comes from
// the note itself, after the key off and back at 32.
TEST(EffectF, SetsTheFinePitchThatTheRowsNoteKeeps) {
  struct Case {
    std::uint8_t param;
    int fine;
    Calls calls;
  };
  const Case cases[] = {
      {0x20, 32, {"bend 0 8192", "off 0", "on 0 60"}},  // in tune
      {0x00, 0, {"bend 0 0", "off 0", "on 0 60"}},      // a semitone flat
      {0x3F, 63, {"bend 0 16128", "off 0", "on 0 60"}}, // 31/32 sharp
      {0x40, 32, {"off 0", "bend 0 8192", "on 0 60"}},  // out of range: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.param));
    Rig rig;
    rig.cell(0, 0, 0) = note(c4, 0, volumeNone, 'F', c.param);
    rig.sequencer.playPattern(0, 0);
    rig.voices.take();
    rig.ticks(1);
    EXPECT_EQ(rig.voices.take(), c.calls);
    EXPECT_EQ(rig.state().trackFine[0], c.fine);
    EXPECT_EQ(rig.state().tracks[0].slot('F').active, c.param <= 0x3F ? 1 : 0);
  }
}

// The slide ends at note * 32 + 31, one step below the target's in-tune pitch. For note 53 that is
// 53 * 32 + 31 = 1727, so the step from 1712 stops there instead of at 1728. Direction follows
// from the current pitch: C-4 with fine 48 is at 1616, above its own end point of 1599, and so
// slides down by 4 per tick.
TEST(EffectG, SlidesToTheTargetAndEndsAtTargetTimes32Plus31) {
  const PatternCell start = note(c4, 1, 40);
  runTraces({
                {"up by 16 per tick, on with G00 and no note",
                 {start, note(53, 1, 40, 'G', 0x10), fx('G', 0), fx('G', 0)},
                 {1616, 1632, 1648, 1664, 1680, 1696, 1712, 1727, 1727}},
                {"down to below the target's exact pitch",
                 {start, note(48, 0, volumeNone, 'G', 0x20), fx('G', 0)},
                 {1568, 1567, 1567, 1567, 1567, 1567}},
                {"same note, fine above 32: down",
                 {note(c4, 1, 40, 'F', 0x30), note(c4, 0, volumeNone, 'G', 0x04)},
                 {c4 * 32 + 44, c4 * 32 + 40, c4 * 32 + 36}},
                {"a later row without G keeps the pitch",
                 {start, note(53, 0, volumeNone, 'G', 0x10), fx(0, 0)},
                 {1616, 1632, 1648, 1648, 1648, 1648}},
            },
            3, pitchOf);
}

// Under G the cell's note is only a target while something sounds, but its volume still counts: 20
// is sent as level 83. The first step takes the pitch from 1600 to 1601, which is note 50 with
// fine 1, hence "on 0 61" and "bend 0 256".
TEST(EffectG, TheTargetNoteIsNotTriggeredButPlaysWhenNothingSounds) {
  Rig rig;
  rig.cell(0, 0, 0) = note(c4, 1, 40);
  rig.cell(0, 0, 1) = note(53, 1, 20, 'G', 0x01);
  rig.setSpeed(1);
  rig.sequencer.playPattern(0, 0);
  rig.ticks(1);
  rig.voices.take();
  rig.ticks(1);
  // Only the volume and the slide: no key off, no instrument load.
  EXPECT_EQ(rig.voices.take(), (Calls{"level 0 83", "on 0 61", "bend 0 256"}));
  EXPECT_EQ(rig.state().trackBar[0], 40);  // the bar ignores volumes under G

  // Without a sounding note there is nothing to slide from. The note is taken as an ordinary one,
  // and neither the portamento bounds nor G's active flag are set.
  Rig silent;
  silent.cell(0, 0, 0) = note(53, 1, 20, 'G', 0x01);
  silent.sequencer.playPattern(0, 0);
  silent.ticks(1);
  EXPECT_EQ(silent.state().trackNote[0], 53);
  EXPECT_EQ(silent.state().tracks[0].portamento.low, 0);
  EXPECT_EQ(silent.state().tracks[0].slot('G').active, 0);
}

// The high digit is the step per tick and the bounds lie twice the low digit from the centre, here
// 2 * 15 = 30. The climb from 1600 reaches +30 on the 30th tick, index 29, and the 60 steps down
// reach -30 at index 89. The H00 rows keep it going for all 20 * 6 = 120 ticks.
TEST(EffectH, H1FOnC4OscillatesThirtyEachSideOneStepPerTick) {
  Rig rig;
  std::vector<PatternCell> rows = {note(c4, 1, 40, 'H', 0x1F)};
  rows.resize(20, fx('H', 0));
  rig.setSpeed(6);
  for (std::size_t r = 0; r < rows.size(); ++r) rig.cell(0, 0, static_cast<int>(r)) = rows[r];
  rig.sequencer.playPattern(0, 0);
  Values values;
  for (int i = 0; i < 120; ++i) {
    rig.ticks(1);
    values.push_back(rig.pitch());
  }
  EXPECT_EQ(values[0], c4Pitch + 1);
  EXPECT_EQ(values[29], c4Pitch + 30);
  EXPECT_EQ(values[30], c4Pitch + 29);
  EXPECT_EQ(values[89], c4Pitch - 30);
  EXPECT_EQ(values[90], c4Pitch - 29);
  for (std::size_t i = 1; i < values.size(); ++i) ASSERT_EQ(std::abs(values[i] - values[i - 1]), 1) << i;
  EXPECT_EQ(rig.state().tracks[0].vibrato.low, c4Pitch - 30);
  EXPECT_EQ(rig.state().tracks[0].vibrato.high, c4Pitch + 30);
}

// Depth 15 reaches 30 to each side. Around 64 the lower bound would be 34 and is held at 64;
// around 3104 the upper one would be 3134 and is held at 3103. The other side keeps its full
// width, so the bounds are then not symmetrical about the note.
TEST(EffectH, BoundsStayInsideThePitchRange) {
  struct Case {
    std::uint8_t note;
    int low;
    int high;
  };
  for (const Case c : {Case{1, 64, 64 + 30}, Case{96, 3104 - 30, 3103}}) {
    Rig rig;
    rig.cell(0, 0, 0) = note(c.note, 1, 40, 'H', 0x2F);
    rig.sequencer.playPattern(0, 0);
    rig.ticks(1);
    EXPECT_EQ(rig.state().tracks[0].vibrato.low, c.low);
    EXPECT_EQ(rig.state().tracks[0].vibrato.high, c.high);
  }
}

TEST(EffectKL, ShareTheMemoriesOfHGAndD) {
  Rig k;
  // The probe packs two values into one number as pitch * 100 + volume, which stays readable
  // because volume ends at 64. The first row has already moved the pitch by three steps of 2, so
  // the first value seen is at +8.
  const Values vibrato = trace(k, {note(c4, 1, 40, 'H', 0x2F), fx('K', 0x02)}, 3, [](const Rig& r) {
    return r.pitch() * 100 + r.state().trackVolume[0];
  });
  // The vibrato goes on with H's speed 2 while D's half lowers the volume by 2.
  EXPECT_EQ(vibrato, (Values{(c4Pitch + 8) * 100 + 38, (c4Pitch + 10) * 100 + 36, (c4Pitch + 12) * 100 + 34}));
  EXPECT_EQ(k.state().tracks[0].slot('D').lastParam, 2);
  EXPECT_EQ(k.state().tracks[0].slot('H').active, 1);

  // L20 continues G's slide of 16 per tick while raising the volume by 2: 1648 with 40 becomes
  // 1664 with 42. The D00 row after it then finds 0x20 in D's memory and raises the volume
  // further, while the pitch rests at 1696 because that row carries no G or L.
  Rig l;
  const Values slide =
      trace(l, {note(c4, 1, 40), note(53, 0, volumeNone, 'G', 0x10), fx('L', 0x20), fx('D', 0)},
            3, [](const Rig& r) { return r.pitch() * 100 + r.state().trackVolume[0]; });
  EXPECT_EQ(slide, (Values{161640, 163240, 164840, 166442, 168044, 169646, 169648, 169650, 169652}));
}

// The instrument's default is 2, so "pan 0 32" would be sent if P did not win. The pan call comes
// first, and the instrument load after it does not undo it. The second row has the same note
// without P and returns to the instrument's 2.
TEST(EffectP, PanningHoldsAgainstTheInstrumentForItsRowOnly) {
  struct Case {
    std::uint8_t param;
    int panning;
    const char* call;
  };
  for (const Case c : {Case{0x10, 1, "pan 0 16"}, Case{0x01, 2, "pan 0 32"}, Case{0x11, 0, "pan 0 48"},
                       Case{0x00, 0, "pan 0 48"}}) {
    Rig rig;
    rig.song->instruments.slots[0].defaultPanning = 2;
    rig.cell(0, 0, 0) = note(c4, 1, 40, 'P', c.param);
    rig.cell(0, 0, 1) = note(c4, 1, 40);
    rig.setSpeed(1);
    rig.sequencer.playPattern(0, 0);
    rig.voices.take();
    rig.ticks(1);
    EXPECT_EQ(rig.voices.take(), (Calls{c.call, "off 0", "load 0", "level 0 103", "bend 0 8192", "on 0 60"}));
    EXPECT_EQ(rig.state().trackPanning[0], c.panning);
    rig.ticks(1);
    EXPECT_EQ(rig.state().trackPanning[0], 2);
  }
}

// Six ticks finish row 0 at the default speed, and take() drops their calls, so seen[0] is the row
// tick of the Q row. Q03 then strikes on ticks 0 and 3, and Q00 on every tick. A retrigger is a
// full key off, level, bend and key on, without loading the instrument again.
TEST(EffectQ, RetriggersEveryYTicksFromTheRowTick) {
  struct Case {
    std::uint8_t param;
    std::vector<bool> retriggers;
  };
  const Case cases[] = {
      {0x03, {true, false, false, true, false, false}},
      {0x00, {true, true, true, true, true, true}},
      {0x04, {true, false, false, false, true, false}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.cell(0, 0, 0) = note(c4, 1, 40);
    rig.cell(0, 0, 1) = fx('Q', c.param);
    rig.sequencer.playPattern(0, 0);
    rig.ticks(6);
    rig.voices.take();
    std::vector<bool> seen;
    for (int i = 0; i < 6; ++i) {
      rig.ticks(1);
      const Calls calls = rig.voices.take();
      seen.push_back(!calls.empty());
      if (!calls.empty()) {
        EXPECT_EQ(calls, (Calls{"off 0", "level 0 103", "bend 0 8192", "on 0 60"}));
      }
    }
    EXPECT_EQ(seen, c.retriggers) << static_cast<int>(c.param);
  }
}

// The low digit 2 allows just one strike within the single tick played, the one on the row tick,
// so each modifier is applied once. Results stay within 0 and 64: modifier 3 takes 2 down to 0,
// and D takes 60 up to 64.
TEST(EffectQ, VolumeModifiers) {
  struct Case {
    int modifier;
    std::uint8_t volume;
    int after;
  };
  const Case cases[] = {
      {0x0, 40, 40}, {0x1, 40, 39}, {0x3, 2, 0},  {0x5, 40, 24}, {0x6, 30, 20}, {0x7, 1, 0},
      {0x8, 40, 40}, {0x9, 40, 41}, {0xC, 40, 48}, {0xD, 60, 64}, {0xE, 30, 45}, {0xF, 40, 64},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.cell(0, 0, 0) = note(c4, 1, c.volume, 'Q', static_cast<std::uint8_t>(c.modifier << 4 | 2));
    rig.sequencer.playPattern(0, 0);
    rig.ticks(1);
    EXPECT_EQ(rig.state().trackVolume[0], c.after) << c.modifier;
  }
}

// The bounds lie twice the low digit from the centre, and the high digit is the step. R22 around
// 40 moves between 36 and 44: the unprobed row gives 38, 36, 38 and the probe then sees 40, 42,
// 44. In the last case the first note goes down and the second flips to up, so it starts at 42.
TEST(EffectR, TremoloBoundsAndDirectionFlip) {
  const PatternCell start = note(c4, 1, 40);
  runTraces({
                // Depth 4 around 40; the first computation flips the direction to down.
                {"R22 from the cell volume", {note(c4, 1, 40, 'R', 0x22), fx('R', 0), fx('R', 0)},
                 {40, 42, 44, 42, 40, 38}},
                {"centre from the instrument's default volume", {start, note(c4, 1, volumeNone, 'R', 0x14)},
                 {49, 48, 47}},
                {"bounds clamp to 0..64", {note(c4, 1, 62, 'R', 0x88), fx('R', 0)},
                 {62, 64, 56}},
                {"a new note recomputes and flips again",
                 {note(c4, 1, 40, 'R', 0x24), note(c4, 1, 40, 'R', 0x24)}, {42, 44, 46}},
            },
            3, volume);
}

// Parameters below 0x10 slide down, 0x10 to 0x1F slide up, and larger ones set the tempo if they
// are at least 50. 0x25 is 37 and changes nothing. T00 repeats the remembered slide, 125 to 122 to
// 119; with nothing remembered it slides by 0, but the lower limit still lifts 40 to 50.
TEST(EffectT, TempoSlidesAndSetsWithinItsRange) {
  struct Case {
    std::uint8_t tempo;
    std::vector<std::uint8_t> params;
    int after;
  };
  const Case cases[] = {
      {52, {0x05}, 50},       {250, {0x1F}, 255},      {100, {0x7D}, 125}, {125, {0x25}, 125},
      {125, {0x32}, 50},      {125, {0x03, 0x00}, 119}, {40, {0x00}, 50},  {125, {0x12, 0x00}, 129},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.setTempo(c.tempo);
    rig.setSpeed(1);
    for (std::size_t r = 0; r < c.params.size(); ++r) rig.cell(0, 2, static_cast<int>(r)) = fx('T', c.params[r]);
    rig.sequencer.playPattern(0, 0);
    rig.ticks(static_cast<int>(c.params.size()));
    EXPECT_EQ(rig.song->info.tempo, c.after);
    EXPECT_EQ(rig.timer.divisors.back(), tempoToDivisor(c.after));
    // One divisor is written apart from the T rows, and each T row adds one, even where the tempo
    // stays as it was.
    EXPECT_EQ(rig.timer.divisors.size(), 1 + c.params.size());
  }
}

TEST(EffectV, SetsGlobalVolumeAtMost100AndReappliesEveryTrack) {
  for (const auto& [param, global] : {std::pair{200, 100}, std::pair{50, 50}, std::pair{0, 0}}) {
    Rig rig;
    rig.cell(0, 0, 0) = note(c4, 1, 40);
    rig.cell(0, 8, 0) = note(c4, 1, 64);
    rig.cell(0, 4, 1) = fx('V', static_cast<std::uint8_t>(param));
    rig.setSpeed(1);
    rig.sequencer.playPattern(0, 0);
    rig.ticks(1);
    rig.voices.take();
    rig.ticks(1);
    EXPECT_EQ(rig.state().globalVolume, global);
    const Calls calls = rig.voices.take();
    // The V on track 4 makes all nine melodic tracks send their level again, in track order, which
    // is why tracks 0 and 8 are found at indexes 0 and 8. The level is volume + 63 scaled in whole
    // numbers: 103 * 50 / 100 = 51 and 127 * 50 / 100 = 63.
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[0], "level 0 " + std::to_string(global == 0 ? 0 : 103 * global / 100));
    EXPECT_EQ(calls[8], "level 8 " + std::to_string(127 * global / 100));
  }
}

// Both tracks work on the same global volume, track 0 first. The order shows in the third case:
// 100 - 2 = 98, then + 3 is held at 100, whereas the reverse order would end at 98. Likewise W02
// with W10 gives 98, then 99 within the first tick.
TEST(EffectW, GlobalSlidesWithAMemoryPerTrackAndBothTracksAct) {
  struct Case {
    const char* name;
    PatternCell track0;
    PatternCell track1;
    Values expected;
  };
  const Case cases[] = {
      {"W01 on two tracks", fx('W', 0x01), fx('W', 0x01), {98, 96, 94}},
      {"WF2 and WF3 fine, once", fx('W', 0xF2), fx('W', 0xF3), {95, 95, 95}},
      {"W1F fine up stops at 100", fx('W', 0xF2), fx('W', 0x3F), {100, 100, 100}},
      {"W02 down, W10 up", fx('W', 0x02), fx('W', 0x10), {99, 98, 97}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.cell(0, 0, 0) = c.track0;
    rig.cell(0, 1, 0) = c.track1;
    rig.setSpeed(3);
    rig.sequencer.playPattern(0, 0);
    Values values;
    for (int i = 0; i < 3; ++i) {
      rig.ticks(1);
      values.push_back(rig.state().globalVolume);
    }
    EXPECT_EQ(values, c.expected);
  }
  // The two W00 rows must each repeat their own track's parameter: 15 + 1 is taken off on the
  // first row and again on the second. A memory shared between the tracks would give another
  // total.
  Rig rig;
  rig.cell(0, 0, 0) = fx('W', 0x0F);
  rig.cell(0, 1, 0) = fx('W', 0x01);
  rig.cell(0, 0, 1) = fx('W', 0);
  rig.cell(0, 1, 1) = fx('W', 0);
  rig.setSpeed(1);
  rig.sequencer.playPattern(0, 0);
  rig.ticks(2);
  EXPECT_EQ(rig.state().globalVolume, 100 - 16 - 16);
  EXPECT_EQ(rig.state().tracks[0].slot('W').lastParam, 0x0F);
  EXPECT_EQ(rig.state().tracks[1].slot('W').lastParam, 0x01);
}

// At speed 1 the first two ticks start the effects and the third plays the row under test. An
// effect stays active only if the new row has its own letter or one that continues it, as L does
// for G and K for H. G uses a step of 1 so that it is still far from its target and cannot have
// ended by itself.
TEST(EffectFlags, ARowClearsTheActiveFlagsOfOtherLetters) {
  struct Case {
    PatternCell next;
    std::string stillActive;
  };
  const Case cases[] = {
      {fx(0, 0), ""},          {fx('G', 0), "G"},     {fx('L', 0), "G"},  {fx('H', 0), "H"},
      {fx('K', 0), "H"},       {fx('R', 0), "R"},      {fx('A', 6), ""},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.song->order.entries[0] = 0;
    // Tracks 0-4 run G, H, R, F and P; then every track carries the next row's letter.
    rig.cell(0, 0, 0) = note(c4, 1, 40);
    rig.cell(0, 0, 1) = note(53, 0, volumeNone, 'G', 1);
    rig.cell(0, 0, 2) = c.next;
    rig.cell(0, 1, 0) = note(c4, 1, 40, 'H', 0x11);
    rig.cell(0, 1, 1) = fx('H', 0x11);
    rig.cell(0, 1, 2) = c.next;
    rig.cell(0, 2, 1) = note(c4, 1, 40, 'R', 0x11);
    rig.cell(0, 2, 2) = c.next;
    rig.cell(0, 3, 1) = note(c4, 1, 40, 'F', 0x11);
    rig.cell(0, 3, 2) = c.next;
    rig.cell(0, 4, 1) = note(c4, 1, 40, 'P', 0x11);
    rig.cell(0, 4, 2) = c.next;
    rig.setSpeed(1);
    rig.sequencer.playPattern(0, 0);
    rig.ticks(2);
    // Without these checks an effect that never became active would pass as one that was cleared.
    ASSERT_EQ(rig.state().tracks[0].slot('G').active, 1);
    ASSERT_EQ(rig.state().tracks[3].slot('F').active, 1);
    ASSERT_EQ(rig.state().tracks[4].slot('P').active, 1);
    rig.ticks(1);
    std::string active;
    if (rig.state().tracks[0].slot('G').active) active += 'G';
    if (rig.state().tracks[1].slot('H').active) active += 'H';
    if (rig.state().tracks[2].slot('R').active) active += 'R';
    if (rig.state().tracks[3].slot('F').active) active += 'F';
    if (rig.state().tracks[4].slot('P').active) active += 'P';
    EXPECT_EQ(active, c.stillActive) << static_cast<int>(c.next.effect);
  }
}

// The second row's calls come in two rounds over the tracks. Reading the row voices the unchanged
// pitch 1600 again, written as note 50 with fine 0, so "on 61" and "bend 0". The tick's slide then
// gives 1599, which is note 49 with fine 31: "on 60" and "bend 7936", that is 31 * 256.
TEST(EffectPercussion, PitchEffectsReachTheRhythmVoicesOfTracks7To10) {
  Rig rig(modePercussion);
  for (int t = 7; t <= 10; ++t) {
    rig.cell(0, t, 0) = note(c4, 1, 40);
    rig.cell(0, t, 1) = fx('E', 0x01);
  }
  rig.setSpeed(1);
  rig.sequencer.playPattern(0, 0);
  rig.ticks(1);
  rig.voices.take();
  rig.ticks(1);
  Calls expected;
  for (int t = 7; t <= 10; ++t) {
    const std::string v = std::to_string(t);
    expected.insert(expected.end(), {"on " + v + " 61", "bend " + v + " 0"});
  }
  for (int t = 7; t <= 10; ++t) {
    const std::string v = std::to_string(t);
    expected.insert(expected.end(), {"on " + v + " 60", "bend " + v + " 7936"});
  }
  EXPECT_EQ(rig.voices.take(), expected);
}

}  // namespace
}  // namespace ktr
