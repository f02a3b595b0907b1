/*
 * Runs the sequencer tick by tick against recording voice and timer doubles and checks the exact
 * voice calls, the timer divisors and the state left behind. A test fills a song through the rig,
 * starts a song or pattern, runs some ticks and takes the recorded calls, so the order of calls is
 * part of the expectation. Taking the calls empties the record, which keeps setup traffic out of
 * the comparison. In the expected values a nonzero volume v becomes level v + 63, scaled by the
 * global volume in percent, and note n is keyed as n + 11.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/engine_rig.h"

namespace ktr {
namespace {

using testing::fx;
using testing::note;
using testing::Rig;
using Calls = std::vector<std::string>;

TEST(SequencerStop, ResetsAndProgramsTheSongsSoundAndRate) {
  Rig rig(modePercussion);
  rig.setSpeed(4);
  rig.setTempo(150);
  // Differs from the initial speed of 4, so the check for 4 below proves that a stop restores it.
  rig.song->info.speed = 9;  // left by an effect
  rig.timer.now = 4321;
  rig.sequencer.toggleMute(2);
  rig.voices.take();
  rig.sequencer.stopPlayback();

  const Calls calls = rig.voices.take();
  // Eleven tracks get a level and a key off each, then comes one rhythm call: 23 in all. Track
  // 10's key off is therefore calls[21] and the rhythm call is calls[22].
  ASSERT_EQ(calls.size(), 2u * 11 + 1);
  EXPECT_EQ(calls[0], "level 0 0");
  EXPECT_EQ(calls[1], "off 0");
  EXPECT_EQ(calls[21], "off 10");
  EXPECT_EQ(calls[22], "rhythm 1");
  EXPECT_EQ(rig.song->info.speed, 4);
  EXPECT_EQ(rig.song->info.tempo, 150);
  // The counter rests at the full speed, not at 0, in keeping with a start whose first tick
  // already plays a row.
  EXPECT_EQ(rig.state().tick, 4);
  // Tempo 150 means 150 * 2 / 5 = 60 ticks a second, and the PIT clock of about 1193180 Hz divided
  // by 60 is 19886, rounded down.
  EXPECT_EQ(rig.timer.divisors.back(), 19886u);
  EXPECT_EQ(rig.state().clockReference, 4321u);
  EXPECT_EQ(rig.state().globalVolume, 100);
  EXPECT_EQ(rig.state().trackMuted[2], 1);  // mute survives a stop
}

TEST(SequencerStart, FirstRowIsTheRequestedEntryAndRowOnTheFirstTick) {
  Rig rig;
  // Entry e names pattern e, so entry 3 leads to the cell written in pattern 3 below.
  for (int e = 0; e < 5; ++e) rig.song->order.entries[static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(e);
  rig.cell(3, 0, 10) = note(49, 1, 40);
  rig.sequencer.playSong(3, 10);
  EXPECT_EQ(rig.state().playMode, playSongMode);
  rig.voices.take();

  rig.ticks(1);
  EXPECT_EQ(rig.state().orderIndex, 3);
  EXPECT_EQ(rig.state().row, 10);
  EXPECT_EQ(rig.state().trackNote[0], 49);
  // The old note is keyed off before the new sound is loaded, and key on comes last, so the note
  // starts with its panning, level and bend in place.
  EXPECT_EQ(rig.voices.take(),
            (Calls{"off 0", "pan 0 16", "load 0", "level 0 103", "bend 0 8192", "on 0 60"}));
}

TEST(SequencerStart, RowsFollowEverySpeedTicksAtTheTempoRate) {
  Rig rig;  // speed 6, tempo 125
  rig.song->order.entries[0] = 0;
  rig.sequencer.playSong(0, 0);
  EXPECT_EQ(rig.timer.divisors.back(), 23863u);
  std::vector<int> rows;
  // Thirteen ticks at speed 6 are two full rows and the first tick of a third: row 1 begins on
  // tick 7 and row 2 on tick 13.
  for (int i = 0; i < 13; ++i) {
    rig.ticks(1);
    rows.push_back(rig.state().row);
  }
  EXPECT_EQ(rows, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2}));
}

// One cell played over a sounding note, with the voice calls it must cause and the track state it
// must leave.
struct RowCase {
  const char* name;
  PatternCell cell;
  Calls calls;
  int volume;
  int instrument;
  int noteAfter;
};

TEST(SequencerRow, EachKindOfCellDoesWhatItSays) {
  // A cell without a note leaves instrument 9 and note 30 in place. A new note replaces the
  // instrument and volume even when it brings none, so note 49 alone sets both to 0 in the state
  // although no level call reaches the voice.
  const RowCase cases[] = {
      {"volume only: instrument ignored", note(0, 5, 40), {"level 0 103"}, 40, 9, 30},
      {"note without instrument or volume keeps the voice's sound and level",
       note(49), {"off 0", "bend 0 8192", "on 0 60"}, 0, 0, 49},
      {"instrument's default volume and panning",
       note(49, 1), {"off 0", "pan 0 16", "load 0", "level 0 113", "bend 0 8192", "on 0 60"}, 50, 1, 49},
      {"cell volume wins", note(49, 1, 20),
       {"off 0", "pan 0 16", "load 0", "level 0 83", "bend 0 8192", "on 0 60"}, 20, 1, 49},
      {"instrument not in use sounds at level 0", note(49, 2, 20),
       {"off 0", "pan 0 48", "load 0", "level 0 0", "bend 0 8192", "on 0 60"}, 20, 2, 49},
      {"key off ignores instrument and volume", note(noteKeyOff, 1, 20), {"off 0"}, 0, 0, 0},
      {"instrument that names no slot counts as none", note(49, 150, volumeNone),
       {"off 0", "bend 0 8192", "on 0 60"}, 0, 0, 49},
      {"volume 0 is a volume", note(0, 0, 0), {"level 0 0"}, 0, 9, 30},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // A note sounds from before: instrument 9 (in use), note 30, volume 10.
    rig.song->instruments.slots[8].inUse = 1;
    // Instrument numbers start at 1 because 0 means none, so instrument 9 is slots[8].
    rig.cell(0, 0, 0) = note(30, 9, 10);
    rig.cell(0, 0, 1) = c.cell;
    // At speed 1 each tick plays a row: the first sets up the old note, whose calls are thrown
    // away, and the second plays the cell under test.
    rig.setSpeed(1);
    rig.sequencer.playPattern(0, 0);
    rig.ticks(1);
    rig.voices.take();
    rig.ticks(1);
    EXPECT_EQ(rig.voices.take(), c.calls);
    EXPECT_EQ(rig.state().trackVolume[0], c.volume);
    EXPECT_EQ(rig.state().trackInstrument[0], c.instrument);
    EXPECT_EQ(rig.state().trackNote[0], c.noteAfter);
    // The bar takes the track's volume and not the level sent to the voice: the instrument not in
    // use has level 0 but a bar of 20.
    EXPECT_EQ(rig.state().trackBar[0], c.volume);
  }
}

TEST(SequencerMute, MutedNotesPlayAtLevelZeroAndUnmuteRestoresTheLevel) {
  Rig rig;
  rig.cell(0, 0, 0) = note(49, 1, 40);
  rig.cell(0, 0, 1) = note(51, 1, 40);
  rig.sequencer.playPattern(0, 0);
  rig.ticks(1);
  rig.voices.take();

  rig.sequencer.toggleMute(0);
  EXPECT_EQ(rig.voices.take(), Calls{"level 0 0"});
  // Six ticks at speed 6 reach row 1. Its note is loaded and keyed as usual with only the level
  // held at 0, and the track still records volume 40, from which the unmute gets 103 again.
  rig.ticks(6);
  EXPECT_EQ(rig.voices.take(),
            (Calls{"off 0", "pan 0 16", "load 0", "level 0 0", "bend 0 8192", "on 0 62"}));
  rig.sequencer.toggleMute(0);
  EXPECT_EQ(rig.voices.take(), Calls{"level 0 103"});
  EXPECT_EQ(rig.state().trackMuted[0], 0);

  // Unmuting a track with volume 0 leaves it silent; global volume scales the level.
  rig.sequencer.trackSetVolume(1, 0);
  rig.sequencer.toggleMute(1);
  rig.sequencer.toggleMute(1);
  // Changing the global volume makes no voice call by itself; it takes effect when a level is next
  // sent. The unmute of track 0 then sends 103 * 50 / 100 = 51.
  rig.sequencer.adjustGlobalVolume(-50);
  rig.sequencer.toggleMute(0);
  rig.sequencer.toggleMute(0);
  EXPECT_EQ(rig.voices.take(), (Calls{"level 1 0", "level 1 0", "level 1 0", "level 0 0", "level 0 51"}));
}

TEST(SequencerSong, EndOfTheOrderListWrapsToEntryZero) {
  // Behind the last used entry: an empty entry, or one that names no pattern.
  for (const std::uint8_t end : {orderEmpty, std::uint8_t{150}}) {
    SCOPED_TRACE(static_cast<int>(end));
    Rig rig;
    rig.setSpeed(1);
    rig.song->order.entries[0] = 4;
    rig.song->order.entries[1] = 7;
    rig.song->order.entries[2] = end;
    rig.cell(4, 0, 0) = note(49, 1);
    // Rows 62 and 63 of entry 1 take two ticks, so the third tick is the one that meets entry 2,
    // finds no pattern there and goes on with entry 0, which names pattern 4.
    rig.sequencer.playSong(1, 62);
    rig.ticks(2);
    EXPECT_EQ(rig.state().orderIndex, 1);
    EXPECT_EQ(rig.state().row, 63);
    rig.ticks(1);
    EXPECT_EQ(rig.state().playMode, playSongMode);
    EXPECT_EQ(rig.state().orderIndex, 0);
    EXPECT_EQ(rig.state().row, 0);
    EXPECT_EQ(rig.state().trackNote[0], 49);
  }
}

// Running past the last used entry wraps to entry 0, but a start or a B jump that lands directly
// on an unusable entry ends playback.
TEST(SequencerSong, AnEntryThatNamesNoPatternStopsAtTheRowStep) {
  struct Case {
    const char* name;
    std::uint8_t first;
    int startEntry;
    PatternCell jump;
  };
  const Case cases[] = {
      {"empty first entry", orderEmpty, 0, {}},
      {"damaged first entry", 120, 0, {}},
      {"B to an empty entry", 0, 0, fx('B', 9)},
      {"B to an entry naming no pattern", 0, 0, fx('B', 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.setSpeed(1);
    rig.song->order.entries[0] = c.first;
    // A playable entry follows the bad first one, so the test would notice a sequencer that
    // skipped ahead instead of stopping.
    rig.song->order.entries[1] = 0;
    rig.song->order.entries[3] = 200;
    rig.cell(0, 4, 0) = c.jump;
    rig.sequencer.playSong(c.startEntry, 0);
    rig.ticks(3);
    EXPECT_EQ(rig.state().playMode, playStopped);
    EXPECT_EQ(rig.state().orderIndex, 0);
  }
}

TEST(SequencerSong, SpeedZeroStepsARowEveryTick) {
  Rig rig;
  rig.setSpeed(0);
  rig.song->order.entries[0] = 0;
  rig.sequencer.playSong(0, 0);
  // Speed 0 behaves like speed 1: five ticks play rows 0 to 4.
  rig.ticks(5);
  EXPECT_EQ(rig.state().row, 4);
}

TEST(SequencerJumps, BAndCOnTwoTracksOfOneRowTheHigherTrackDecides) {
  struct Case {
    PatternCell low;
    PatternCell high;
    int entry;
    int row;
  };
  // Playback starts at entry 2, row 5. The deciding jump sets both entry and row, so B after C
  // lands on row 0 and not on row 16. The parameter 0x40 is 64, past the last row 63, so that C
  // leaves the lower track's jump standing.
  const Case cases[] = {
      {fx('B', 5), fx('C', 0x10), 3, 16},  // C: next entry, row 16
      {fx('C', 0x10), fx('B', 5), 5, 0},
      {fx('C', 0x10), fx('C', 0x40), 3, 16},  // C40 does nothing
      {fx('B', 5), fx('B', 0xFF), 2, 0},     // BFF keeps the entry
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.setSpeed(1);
    for (std::size_t e = 0; e < 8; ++e) rig.song->order.entries[e] = 0;
    rig.cell(0, 1, 5) = c.low;
    rig.cell(0, 6, 5) = c.high;
    rig.sequencer.playSong(2, 5);
    rig.ticks(2);
    EXPECT_EQ(rig.state().orderIndex, c.entry);
    EXPECT_EQ(rig.state().row, c.row);
  }
}

TEST(SequencerJumps, CBeforeAnEmptyEntryBreaksToEntryZero) {
  Rig rig;
  rig.setSpeed(1);
  rig.song->order.entries[0] = 1;
  rig.song->order.entries[1] = 0;
  // Entry 2 is empty, so the break out of entry 1 wraps to entry 0 but keeps its own target row 7.
  rig.cell(0, 0, 3) = fx('C', 7);
  rig.sequencer.playSong(1, 3);
  rig.ticks(2);
  EXPECT_EQ(rig.state().orderIndex, 0);
  EXPECT_EQ(rig.state().row, 7);
}

TEST(SequencerPattern, RepeatsItsPatternAndBOrCRestartAtRowZero) {
  // The jump targets, entry 5 and row 32, play no part in pattern mode; only the return to row 0
  // remains. Started at row 2, the pattern reaches the jump in row 4 on the third tick.
  for (const PatternCell jump : {fx('B', 5), fx('C', 0x20)}) {
    Rig rig;
    rig.setSpeed(1);
    rig.cell(6, 0, 4) = jump;
    rig.sequencer.playPattern(6, 2);
    rig.ticks(3);
    EXPECT_EQ(rig.state().row, 4);
    rig.ticks(1);
    EXPECT_EQ(rig.state().row, 0);
    EXPECT_EQ(rig.state().playedPattern, 6);
  }
  Rig rig;
  rig.setSpeed(1);
  rig.sequencer.playPattern(6, 63);
  rig.ticks(2);
  EXPECT_EQ(rig.state().row, 0);
  EXPECT_EQ(rig.state().playMode, playPatternMode);
}

TEST(SequencerJumpToOrder, SilencesAndRepositionsButKeepsEffectsSpeedAndTimer) {
  Rig rig;
  rig.setSpeed(1);
  for (std::size_t e = 0; e < 4; ++e) rig.song->order.entries[e] = 0;
  // A3 raises the speed from 1 to 3 and D02 leaves its parameter in track 1's effect memory. Both
  // must outlive the jump, while volume and instrument are cleared.
  rig.cell(0, 0, 0) = note(49, 1, 40, 'A', 3);
  rig.cell(0, 1, 0) = fx('D', 0x02);
  rig.sequencer.playSong(0, 0);
  rig.ticks(2);
  ASSERT_EQ(rig.song->info.speed, 3);
  rig.voices.take();
  // Remembers how many divisors were programmed so far, so that even reprogramming the same rate
  // during the jump would be caught.
  const std::size_t divisors = rig.timer.divisors.size();

  rig.sequencer.jumpToOrder(2);
  const Calls calls = rig.voices.take();
  EXPECT_EQ(calls.size(), 18u);
  EXPECT_EQ(rig.state().playMode, playSongMode);
  EXPECT_EQ(rig.state().orderIndex, 2);
  EXPECT_EQ(rig.state().trackVolume[0], 0);
  EXPECT_EQ(rig.state().trackInstrument[0], 0);
  EXPECT_EQ(rig.state().trackNote[0], 49);
  EXPECT_EQ(rig.state().tracks[1].slot('D').lastParam, 2);
  EXPECT_EQ(rig.song->info.speed, 3);
  EXPECT_EQ(rig.timer.divisors.size(), divisors);
  rig.ticks(3);
  EXPECT_EQ(rig.state().orderIndex, 2);
  EXPECT_EQ(rig.state().row, 0);
}

TEST(SequencerInfoEditor, CurrentTempoChangesTheRateAtOnceUntilTheNextStop) {
  Rig rig;
  rig.song->order.entries[0] = 0;
  rig.sequencer.playSong(0, 0);
  // The new rate is 200 * 2 / 5 = 80 Hz, hence the divisor 1193180 / 80 = 14914. The song's
  // initial tempo and speed stay as they were, which is what lets the stop return to 125 and 6.
  rig.sequencer.setCurrentTempo(200);
  rig.sequencer.setCurrentSpeed(3);
  EXPECT_EQ(rig.timer.divisors.back(), 14914u);
  EXPECT_EQ(rig.sequencer.tempo(), 200);
  EXPECT_EQ(rig.sequencer.speed(), 3);
  rig.sequencer.stopPlayback();
  EXPECT_EQ(rig.sequencer.tempo(), 125);
  EXPECT_EQ(rig.sequencer.speed(), 6);
  EXPECT_EQ(rig.timer.divisors.back(), 23863u);
}

TEST(SequencerTrackOps, NoteOnSetInstrumentAndVolumeFromTheEditors) {
  Rig rig;
  rig.sequencer.trackSetInstrument(3, 1);
  rig.sequencer.trackSetVolume(3, 64);
  rig.sequencer.trackNoteOn(3, 96);
  // Instrument 0, instrument 100 and volumeNone must change nothing: they cause no calls, and the
  // track keeps instrument 1 and volume 64. The last two operations yield a single key off between
  // them, and the note stays 96, whereas a key-off cell clears it to 0.
  rig.sequencer.trackSetInstrument(3, 0);
  rig.sequencer.trackSetInstrument(3, 100);
  rig.sequencer.trackSetVolume(3, volumeNone);
  rig.sequencer.trackNoteOn(3, noteKeyOff);
  rig.sequencer.trackKeyOff(3);
  EXPECT_EQ(rig.voices.take(),
            (Calls{"pan 3 16", "load 3", "level 3 127", "bend 3 8192", "on 3 107", "off 3"}));
  EXPECT_EQ(rig.voices.loaded.back(), rig.song->instruments.slots[0].voiceData());
  EXPECT_EQ(rig.state().trackInstrument[3], 1);
  EXPECT_EQ(rig.state().trackVolume[3], 64);
  EXPECT_EQ(rig.state().trackBar[3], 64);
  EXPECT_EQ(rig.state().trackNote[3], 96);
  EXPECT_EQ(rig.state().trackFine[3], 32);
}

TEST(SequencerClock, AdvancesInWholeSecondsAfterMoreThanOneSecond) {
  struct Case {
    std::uint32_t start;
    std::vector<std::uint32_t> nows;
    std::uint32_t elapsed;
    std::uint32_t reference;
  };
  // The reference moves on by whole seconds so that the remainder is not lost. From 5000, the
  // reading 7999 adds 2 and moves the reference to 7000, then 8500 adds 1 and moves it to 8000.
  // Past midnight the reading 1000 counts as 86401000, which is 1500 ms after the start.
  const Case cases[] = {
      {5000, {6000}, 0, 5000},                     // exactly one second: not yet
      {5000, {6010}, 1, 6000},
      {5000, {7999, 8500}, 3, 8000},               // the fraction stays pending
      {86399500, {1000}, 1, 500},                  // across midnight
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.timer.now = c.start;
    rig.sequencer.playPattern(0, 0);
    for (std::uint32_t now : c.nows) {
      rig.timer.now = now;
      rig.sequencer.advancePlayClock();
    }
    EXPECT_EQ(rig.state().elapsedSeconds, c.elapsed);
    EXPECT_EQ(rig.state().clockReference, c.reference);
  }
  Rig rig;
  rig.sequencer.playPattern(0, 0);
  // 36059 seconds are 10:00:59, and one second more wraps the count to 0. The extra millisecond
  // stays pending, so the later step of 1000 ms makes a difference of 1001 and is counted.
  rig.timer.now = 36059u * 1000 + 1;
  rig.sequencer.advancePlayClock();
  EXPECT_EQ(rig.state().elapsedSeconds, 36059u);
  rig.timer.now += 1000;
  rig.sequencer.advancePlayClock();
  EXPECT_EQ(rig.state().elapsedSeconds, 0u);
  rig.sequencer.stopPlayback();
  // The stop has ended the count, so five more seconds add nothing.
  rig.timer.now += 5000;
  rig.sequencer.advancePlayClock();
  EXPECT_EQ(rig.state().elapsedSeconds, 0u);
}

TEST(SequencerBars, HeldNotesSettleAtHalfTheVolumePercussiveOnesFallToIdle) {
  Rig rig;
  // The flag on operators[1] makes instrument 1 a held sound; instrument 2 is left without it and
  // decays as percussive.
  rig.song->instruments.slots[0].operators[1].sustainingSound = 1;
  rig.song->instruments.slots[1].inUse = 1;
  rig.cell(0, 0, 0) = note(49, 1, 40);  // sustaining melodic
  rig.cell(0, 1, 0) = note(49, 2, 3);   // percussive
  rig.cell(0, 2, 0) = note(0, 0, 2);    // no instrument
  rig.sequencer.playPattern(0, 0);
  rig.ticks(1);
  // Thirty rounds let every bar here come to rest: 40 falls to its floor of 20, and 3 and 2 fall
  // to 0. When the percussive bar runs out, the track's instrument is cleared too.
  for (int i = 0; i < 30; ++i) rig.sequencer.decayBars();
  EXPECT_EQ(rig.state().trackBar[0], 20);
  EXPECT_EQ(rig.state().trackInstrument[0], 1);
  EXPECT_EQ(rig.state().trackBar[1], 0);
  EXPECT_EQ(rig.state().trackInstrument[1], 0);
  EXPECT_EQ(rig.state().trackBar[2], 0);
}

TEST(SequencerState, IsACopyableValue) {
  Rig rig;
  rig.cell(0, 0, 0) = note(49, 1, 40, 'D', 0x01);
  rig.sequencer.playPattern(0, 0);
  // D01 takes 1 off on the row's own tick as well as on the one after it, so 40 becomes 39 and
  // then 38. The third tick lowers the live state to 37 and must leave the copy at 38.
  rig.ticks(2);
  const SequencerState copy = rig.sequencer.snapshot();
  rig.ticks(1);
  EXPECT_EQ(copy.trackVolume[0], 38);
  EXPECT_EQ(rig.state().trackVolume[0], 37);
  EXPECT_EQ(copy.tracks[0], rig.state().tracks[0]);
}

TEST(SequencerNewSong, HooksResetTheStateAndTheRhythmMode) {
  Rig rig;
  rig.cell(0, 0, 0) = note(49, 1, 40, 'D', 0x01);
  rig.sequencer.playPattern(0, 0);
  rig.ticks(1);
  rig.sequencer.toggleMute(4);
  rig.voices.take();
  SequencerNewSongHooks hooks(rig.sequencer);
  newSong(*rig.song, hooks);
  EXPECT_EQ(rig.state().playMode, playStopped);
  EXPECT_EQ(rig.state().trackMuted[4], 0);
  EXPECT_EQ(rig.state().trackNote[0], 0);
  EXPECT_EQ(rig.state().tracks[0], TrackState{});
  // Unlike a stop, a new song clears the mutes, and it sends the voices nothing but the rhythm
  // mode: no levels and no key offs.
  EXPECT_EQ(rig.voices.take(), Calls{"rhythm 0"});
}

// The player's variant of the engine.
struct PlayerRig {
  // Fills a percussion song by hand, with order entry 0 naming pattern 0 and the other entries
  // empty. The sequencer is built without a song; startPlayer binds the slot to it.
  PlayerRig() {
    slot.loaded = 1;
    slot.mode = modePercussion;
    slot.speed = 2;
    slot.tempo = 200;
    slot.orderEntries.fill(orderEmpty);
    slot.orderEntries[0] = 0;
    slot.defaultVolume[0] = 40;
    slot.defaultPanning[0] = 2;
    slot.operatorParams[0][1].attackRate = 9;
    slot.waveSelect[0] = {1, 2};
  }
  SongSlot slot;
  testing::RecordingVoiceLayer voices;
  testing::RecordingTimer timer;
  pc::InterruptLine line;
  // Must stay below voices, timer and line: members are initialised in the order of their
  // declaration, and this initialiser uses all three.
  PlayerSequencer sequencer{PlayerSongSource{}, voices, timer, line};
};

TEST(PlayerSequencer, StartsPlaysWithMasterVolumeAndStopsAllElevenTracks) {
  auto rig = std::make_unique<PlayerRig>();
  rig->slot.patterns[0].tracks[0].rows[0] = note(49, 1);
  rig->slot.patterns[0].tracks[10].rows[1] = note(30, 0, 64, 'A', 1);
  // The master volume scales levels as the global volume does: the default volume 40 gives 103 *
  // 50 / 100 = 51, and volume 64 on track 10 gives 127 * 50 / 100 = 63.
  rig->sequencer.setMasterVolume(50);
  rig->sequencer.startPlayer(rig->slot, 11);
  EXPECT_EQ(rig->timer.divisors, std::vector<std::uint32_t>{14914});
  EXPECT_EQ(rig->voices.take(), Calls{"rhythm 1"});

  rig->sequencer.sequencerTick();
  EXPECT_EQ(rig->voices.take(),
            (Calls{"off 0", "pan 0 32", "load 0", "level 0 51", "bend 0 8192", "on 0 60"}));
  VoiceData expected{};
  expected.operators = rig->slot.operatorParams[0];
  expected.waveSelect = {1, 2};
  EXPECT_EQ(rig->voices.loaded.back(), expected);
  EXPECT_EQ(rig->sequencer.state().trackBar[0], 0);  // no bars in the player

  // At speed 2 the first of these ticks falls between rows and the second plays row 1.
  rig->sequencer.sequencerTick();
  rig->sequencer.sequencerTick();
  EXPECT_EQ(rig->sequencer.state().row, 1);
  EXPECT_EQ(rig->voices.take(), (Calls{"off 10", "level 10 63", "bend 10 8192", "on 10 41"}));
  EXPECT_EQ(rig->slot.speed, 1);  // effects change the slot's own speed

  rig->sequencer.stopPlayer();
  const Calls calls = rig->voices.take();
  // Two calls for each of the eleven tracks; the rhythm call that ends the tracker's stop is
  // absent here.
  ASSERT_EQ(calls.size(), 22u);
  EXPECT_EQ(calls[20], "level 10 0");
  EXPECT_EQ(rig->sequencer.state().playMode, playStopped);
  EXPECT_EQ(rig->sequencer.state().trackVolume[10], 0);
  EXPECT_EQ(rig->sequencer.state().trackInstrument[0], 0);
  EXPECT_EQ(rig->slot.speed, 1);  // nothing to restore it from
}

TEST(PlayerSequencer, EmptyFirstEntryStopsAtTheFirstRow) {
  auto rig = std::make_unique<PlayerRig>();
  rig->slot.orderEntries[0] = orderEmpty;
  rig->sequencer.sequencerTick();  // unbound and stopped: harmless
  rig->sequencer.startPlayer(rig->slot, 9);
  // Starting on an empty entry is accepted; it is the first tick, which has to fetch a row, that
  // stops playback.
  rig->sequencer.sequencerTick();
  EXPECT_EQ(rig->sequencer.state().playMode, playStopped);
}

}  // namespace
}  // namespace ktr
