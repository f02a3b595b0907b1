/*
 * Checks the song model in memory: what starting a new song clears or keeps, how the pattern count
 * and order length follow from the contents, and how many operators or tracks apply. The tests put
 * marks into a Song, run a model function and read the fields back. Counts are stored values, so a
 * test that edits cells or order entries either calls the matching update function before reading
 * them or expects the function under test to have done so.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "song/song.h"

namespace ktr {
namespace {

// Counts the sequencer resets and logs the rhythm switches in order, so a test can tell a missing
// or repeated call from a single one.
class RecordingHooks : public NewSongHooks {
 public:
  void resetSequencerState() override { ++sequencerResets; }
  void setRhythmMode(bool on) override { rhythm.push_back(on); }
  int sequencerResets = 0;
  std::vector<bool> rhythm;
};

// The mode goes in before newSong, which keeps it and picks the rhythm switch by it.
std::unique_ptr<Song> freshSong(std::uint8_t mode) {
  auto song = std::make_unique<Song>();
  song->info.mode = mode;
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  return song;
}

TEST(NewSong, ResetsEverythingButModeAndDirectories) {
  auto song = std::make_unique<Song>();
  song->info.mode = modeMelodic;
  song->info.musicDirectory[0] = 'X';
  song->patterns.cell(7, 10, 3).note = 12;
  song->instruments.slots[5].inUse = 1;
  song->order.entries[0] = 3;
  song->info.speed = 1;
  RecordingHooks hooks;
  newSong(*song, hooks);
  // Works the length out again, so the 0 expected below proves that entry 0, set to 3 above, was
  // emptied.
  updateOrderLength(*song);

  EXPECT_EQ(song->patterns.patternCount, 1);
  EXPECT_EQ(song->order.length, 0);
  for (int p = 0; p < maxPatterns; ++p)
    for (int t = 0; t < tracksPerPattern; ++t)
      for (int r = 0; r < rowsPerTrack; ++r) ASSERT_TRUE(isEmptyCell(song->patterns.cell(p, t, r)));
  for (const Instrument& instrument : song->instruments.slots) {
    EXPECT_EQ(instrument.inUse, 0);
    EXPECT_EQ(instrument.voiceKind, voiceKindMelodic);
    EXPECT_EQ(instrument.percussionVoice, bassDrum);
    EXPECT_EQ(instrument.operators[0].connection, 1);
    EXPECT_EQ(instrument.operators[1].connection, 0);
    EXPECT_STREQ(instrument.name.data(), "        ");
  }
  EXPECT_EQ(song->info.speed, 6);
  EXPECT_EQ(song->info.initialSpeed, 6);
  EXPECT_EQ(song->info.tempo, 125);
  EXPECT_EQ(song->info.initialTempo, 125);
  EXPECT_EQ(song->info.baseOctave, 4);
  EXPECT_STREQ(song->info.name.data(), std::string(30, ' ').c_str());
  EXPECT_STREQ(song->info.fileName.data(), std::string(12, ' ').c_str());
  EXPECT_EQ(song->info.mode, modeMelodic);
  EXPECT_EQ(song->info.musicDirectory[0], 'X');
  EXPECT_EQ(song->patterns.currentInstrument, 1);
  EXPECT_EQ(song->patterns.currentVolume, volumeNone);
  EXPECT_EQ(song->instruments.editorField, 1);
  EXPECT_EQ(hooks.sequencerResets, 1);
  EXPECT_EQ(hooks.rhythm, std::vector<bool>{false});
}

TEST(NewSong, PercussionModeSwitchesRhythmOn) {
  // No mode is set here, so the switch expected below comes from the mode a Song is constructed
  // with.
  auto song = std::make_unique<Song>();
  RecordingHooks hooks;
  newSong(*song, hooks);
  EXPECT_EQ(hooks.rhythm, std::vector<bool>{true});
}

TEST(PatternCount, AnyUsedCellCounts) {
  struct Case {
    const char* what;
    int pattern, track, row;
    PatternCell cell;
    int expected;
  };
  // The count is the highest used pattern plus one, so a mark in pattern 4 gives 5. The empty
  // volume is volumeNone and not 0, which is why a cell of five zeros is in use.
  const Case cases[] = {
      {"volume 0 is a volume", 4, 0, 0, {0, 0, 0, 0, 0}, 5},
      {"lone key off in pattern 99", 99, 3, 63, {noteKeyOff, 0, volumeNone, 0, 0}, 100},
      {"lone effect parameter", 0, 2, 5, {0, 0, volumeNone, 0, 1}, 1},
      {"track 10 counts in melodic mode", 12, 10, 0, {1, 0, volumeNone, 0, 0}, 13},
  };
  for (const Case& c : cases) {
    auto song = freshSong(modeMelodic);
    song->patterns.cell(c.pattern, c.track, c.row) = c.cell;
    updatePatternCount(*song);
    EXPECT_EQ(song->patterns.patternCount, c.expected) << c.what;
  }
  auto empty = freshSong(modePercussion);
  updatePatternCount(*empty);
  EXPECT_EQ(empty->patterns.patternCount, 1);
}

TEST(OrderLength, StopsAtFirstEmptyEntry) {
  auto song = freshSong(modePercussion);
  song->order.entries[1] = 4;
  updateOrderLength(*song);
  EXPECT_EQ(song->order.length, 0) << "entry 0 empty hides later entries";
  // Zero is a pattern number and not the empty mark, so the whole list of 256 entries counts, a
  // length that does not fit a byte.
  song->order.entries.fill(0);
  updateOrderLength(*song);
  EXPECT_EQ(song->order.length, 256);
  song->order.entries[17] = orderEmpty;
  updateOrderLength(*song);
  EXPECT_EQ(song->order.length, 17);
}

// The partial reset recounts what it leaves: a note in pattern 3 gives 4 patterns, and one filled
// entry gives an order length of 1. Speed returns to 6 although none of the three options names
// it.
TEST(NewSongPartial, KeepsWhatIsNotCleared) {
  auto song = freshSong(modePercussion);
  song->patterns.cell(3, 1, 1).note = 5;
  song->instruments.slots[2].inUse = 1;
  song->order.entries[0] = 3;
  song->info.speed = 9;
  RecordingHooks hooks;
  newSongPartial(*song, hooks, {.clearPatterns = false, .clearInstruments = true, .clearOrderList = false});
  EXPECT_EQ(song->patterns.patternCount, 4);
  EXPECT_EQ(song->order.length, 1);
  EXPECT_EQ(song->instruments.slots[2].inUse, 0);
  EXPECT_EQ(song->info.speed, 6);
  EXPECT_EQ(hooks.sequencerResets, 1);
  EXPECT_TRUE(hooks.rhythm.empty()) << "the dialog's caller stops playback, which sets the layout";
}

TEST(Instrument, OperatorCountFollowsPercussionVoice) {
  Instrument snare;
  snare.voiceKind = voiceKindRhythm;
  snare.percussionVoice = snareDrum;
  EXPECT_FALSE(snare.hasTwoOperators());
  Instrument melodic;
  EXPECT_TRUE(melodic.hasTwoOperators());
  EXPECT_EQ(trackCountForMode(0), 11);
  EXPECT_EQ(trackCountForMode(1), 9);
  EXPECT_EQ(trackCountForMode(200), 9);
}

}  // namespace
}  // namespace ktr
