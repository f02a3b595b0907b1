#include "song/song_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "song/song_file.h"
#include "testing/fake_dos.h"

namespace ktr {
namespace {

using Bytes = testing::FakeDos::Bytes;

// Has a little content in two patterns and two instruments, so that inserts and deletions have
// something to move. The counts are updated last, from the cells and order entries set above.
std::unique_ptr<Song> startingSong() {
  auto song = std::make_unique<Song>();
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  song->info.initialSpeed = 6;
  song->info.initialTempo = 125;
  song->info.baseOctave = 3;
  song->order.entries[0] = 0;
  song->order.entries[1] = 1;
  song->patterns.cell(0, 0, 0) = PatternCell{13, 1, 40, 'A', 3};
  song->patterns.cell(1, 4, 20) = PatternCell{50, 2, volumeNone, 0, 0};
  song->instruments.slots[0].inUse = 1;
  song->instruments.slots[0].name = {'P', 'i', 'a', 'n', 'o', ' ', ' ', ' ', '\0'};
  song->instruments.slots[1].inUse = 1;
  updatePatternCount(*song);
  updateOrderLength(*song);
  return song;
}

// The bytes the song file writer produces, with the counts it is given in the tracker.
Bytes savedBytes(Song& song) {
  // Undo and redo need not keep the counts current, yet the writer uses the pattern count. After
  // pattern 7 is filled and undone, a stale count would put extra patterns into the file.
  updatePatternCount(song);
  updateOrderLength(song);
  testing::FakeDos dos;
  SilentFileUi ui;
  EXPECT_TRUE(saveSongFile(song, dos, ui, "UNDO.KTR", false));
  return dos.contents("UNDO.KTR").value_or(Bytes{});
}

// The edits of every screen, as they change the Song, and what undo and redo say
// of them: what changed and where.
struct Edit {
  const char* name;
  std::function<void(Song&)> apply;
  const char* what;
  const char* redone = nullptr;  // when it differs from `what`
};

// Cells name instruments from 1, with 0 for none, so slot n is number n + 1. Inserting at slot 0
// turns the numbers 1 and 2 of the starting song into 2 and 3.
void insertSlotAt(Song& song, int slot) {
  auto& slots = song.instruments.slots;
  // Copies from the end because the ranges overlap; a forward copy would spread the first slot
  // over all others. The last slot drops out.
  std::copy_backward(slots.begin() + slot, slots.end() - 1, slots.end());
  resetInstrument(song, slot);
  for (auto& pattern : song.patterns.patterns) {
    for (auto& track : pattern.tracks) {
      for (auto& cell : track.rows) {
        if (cell.instrument > slot && cell.instrument < maxInstruments) ++cell.instrument;
      }
    }
  }
}

const std::vector<Edit>& edits() {
  static const std::vector<Edit> table = {
      {"typed note", [](Song& s) { s.patterns.cell(0, 2, 5).note = 37; }, "note C-3, pattern 00 row 05 track 3"},
      {"typed effect", [](Song& s) { s.patterns.cell(1, 4, 20).effect = 'T'; },
       "eff T00, pattern 01 row 20 track 5"},
      {"row insert",
       [](Song& s) {
         auto& rows = s.patterns.patterns[0].tracks[0].rows;
         std::copy_backward(rows.begin(), rows.end() - 1, rows.end());
         rows[0] = emptyCell;
       },
       "pattern 00"},
      {"block erase over two tracks",
       [](Song& s) {
         for (int t = 3; t < 5; ++t) {
           auto& rows = s.patterns.patterns[1].tracks[static_cast<std::size_t>(t)].rows;
           std::copy(rows.begin() + 8, rows.end(), rows.begin());
           std::fill(rows.end() - 8, rows.end(), emptyCell);
         }
       },
       "pattern 01"},
      {"pattern filled", [](Song& s) {
         for (auto& track : s.patterns.patterns[7].tracks) track.rows.fill(PatternCell{1, 1, 1, 'B', 1});
       }, "pattern 07"},
      {"instrument field", [](Song& s) { s.instruments.slots[0].operators[1].attackRate = 9; }, "instrument 01"},
      {"instrument name", [](Song& s) { s.instruments.slots[1].name[0] = 'X'; }, "instrument 02"},
      {"slot inserted with renumbered cells", [](Song& s) { insertSlotAt(s, 0); }, "instruments, patterns"},
      {"bank instrument loaded",
       [](Song& s) {
         Instrument& slot = s.instruments.slots[40];
         slot.operators[0].frequencyMultiplier = 3;
         slot.waveSelect = {1, 2};
         slot.inUse = 1;
       },
       "instrument 41"},
      {"order entry typed", [](Song& s) { s.order.entries[2] = 1; }, "order 002 01 -> --", "order 002 -- -> 01"},
      {"order entry deleted",
       [](Song& s) {
         auto& e = s.order.entries;
         std::copy(e.begin() + 1, e.end(), e.begin());
         e.back() = orderEmpty;
       },
       "order list"},
      {"song name", [](Song& s) { s.info.name[3] = 'Q'; }, "song name"},
      {"speed", [](Song& s) { s.info.initialSpeed = 12; }, "speed 12 -> 6", "speed 6 -> 12"},
      {"tempo", [](Song& s) { s.info.initialTempo = 200; }, "tempo 200 -> 125", "tempo 125 -> 200"},
      {"base octave", [](Song& s) { s.info.baseOctave = 5; }, "base octave 5 -> 3", "base octave 3 -> 5"},
      {"bank mark", [](Song& s) { s.instruments.bankMarks[7] = 1; }, "bank marks"},
      {"mode switch", [](Song& s) { s.info.mode = s.info.mode == modePercussion ? modeMelodic : modePercussion; },
       "mode Melody -> Percussion", "mode Percussion -> Melody"},
      {"New Song keeping the patterns",
       [](Song& s) {
         s.info.initialSpeed = 6 + 1;
         s.info.initialTempo = 126;
         s.order.entries.fill(orderEmpty);
         s.instruments.slots[0].inUse = 0;
         s.instruments.slots[3].defaultVolume = 9;
         s.info.name[0] = 'Z';
       },
       "song name, speed, tempo, ..."},
  };
  return table;
}

TEST(SongHistory, EachEditUndoesToTheBytesBeforeAndRedoesToTheBytesAfter) {
  for (const Edit& edit : edits()) {
    SCOPED_TRACE(edit.name);
    auto song = startingSong();
    SongHistory history(*song);
    const Bytes before = savedBytes(*song);
    const std::vector<std::uint8_t> contentBefore = songContent(*song);
    edit.apply(*song);
    const Bytes after = savedBytes(*song);
    const std::vector<std::uint8_t> contentAfter = songContent(*song);
    ASSERT_TRUE(history.record(*song, EditOrigin{1, {4}}, EditOrigin{1, {5}}));

    SongHistory::Applied applied;
    ASSERT_TRUE(history.undo(*song, applied));
    EXPECT_EQ(savedBytes(*song), before);
    EXPECT_EQ(songContent(*song), contentBefore);
    EXPECT_EQ(applied.origin, (EditOrigin{1, {4}}));
    EXPECT_EQ(applied.what, edit.what);
    EXPECT_FALSE(history.undo(*song, applied));

    ASSERT_TRUE(history.redo(*song, applied));
    EXPECT_EQ(applied.what, edit.redone != nullptr ? edit.redone : edit.what);
    EXPECT_EQ(savedBytes(*song), after);
    EXPECT_EQ(songContent(*song), contentAfter);
    EXPECT_EQ(applied.origin, (EditOrigin{1, {5}}));
    EXPECT_FALSE(history.redo(*song, applied));
    EXPECT_EQ(song->trackCount, trackCountForMode(song->info.mode));
  }
}

// Values that change through moving about or playing must not create steps. The speed and tempo
// set here are the playing values; the initial ones are the edits in the table above. The pattern
// count follows from the cells.
TEST(SongHistory, PositionsAndPlayingValuesAreNoEdit) {
  auto song = startingSong();
  SongHistory history(*song);
  song->patterns.cursorRow = 30;
  song->patterns.currentPattern = 4;
  song->instruments.editorField = 3;
  song->order.cursor = 9;
  song->info.infoField = 2;
  song->info.speed = 1;  // the tick's
  song->info.tempo = 255;
  song->info.fileName[0] = 'Z';
  song->patterns.patternCount = 50;
  EXPECT_FALSE(history.record(*song, {}, {}));
  EXPECT_FALSE(history.unsaved());
}

TEST(SongHistory, RandomEditSequencesUndoToTheStartAndRedoToTheEnd) {
  // The fixed seed gives the same stream of numbers on each run.
  std::mt19937 random(1234);
  for (int round = 0; round < 20; ++round) {
    auto song = startingSong();
    SongHistory history(*song);
    const Bytes original = savedBytes(*song);
    const auto originalContent = songContent(*song);
    const int length = 1 + static_cast<int>(random() % 40);
    int recorded = 0;
    for (int i = 0; i < length; ++i) {
      const Edit& edit = edits()[random() % edits().size()];
      edit.apply(*song);
      // Now and then an edit of its own: a random cell.
      if (random() % 3 == 0) {
        song->patterns.cell(static_cast<int>(random() % maxPatterns), static_cast<int>(random() % tracksPerPattern),
                            static_cast<int>(random() % rowsPerTrack)) =
            PatternCell{static_cast<std::uint8_t>(random() % 97), static_cast<std::uint8_t>(random() % 100),
                        static_cast<std::uint8_t>(random() % 65), 0, static_cast<std::uint8_t>(random())};
      }
      // A step covers all that changed since the last record, so the edit and the random cell are
      // undone together. An edit that changes nothing, such as setting the speed to 12 a second
      // time, gives no step and is not counted.
      if (history.record(*song, {}, {})) ++recorded;
    }
    const Bytes final = savedBytes(*song);
    const auto finalContent = songContent(*song);
    SongHistory::Applied applied;
    int undone = 0;
    while (history.undo(*song, applied)) ++undone;
    EXPECT_EQ(undone, recorded);
    EXPECT_EQ(songContent(*song), originalContent);
    EXPECT_EQ(savedBytes(*song), original);
    while (history.redo(*song, applied)) {
    }
    EXPECT_EQ(songContent(*song), finalContent);
    EXPECT_EQ(savedBytes(*song), final);
  }
}

TEST(SongHistory, KeepsTheNewestStepsWithinItsLimits) {
  auto song = startingSong();
  SongHistory history(*song);
  // The positions do not repeat within 1500 rounds, and the value runs from 1 to 215, so it fits a
  // byte and differs from what the cell held. Each round therefore makes a step.
  for (int i = 0; i < 1500; ++i) {
    song->patterns.cell(i % maxPatterns, i % tracksPerPattern, i % rowsPerTrack).effectParam =
        static_cast<std::uint8_t>(i / 7 + 1);
    ASSERT_TRUE(history.record(*song, EditOrigin{1, {static_cast<std::uint16_t>(i)}}, {}));
  }
  EXPECT_EQ(history.stepCount(), 1000u);
  // The cells of one song alone take 100 * 11 * 64 * 5 = 352000 bytes, so even a single copy would
  // break this bound.
  EXPECT_LT(history.storedBytes(), std::size_t{1000} * 200);  // a change, not a copy of the song
  SongHistory::Applied applied;
  int undone = 0;
  while (history.undo(*song, applied)) ++undone;
  EXPECT_EQ(undone, 1000);
  // Steps 500 to 1499 remain. The undo that ends the loop fails and must leave applied as the last
  // success set it.
  EXPECT_EQ(applied.origin.cursor[0], 500);  // the oldest kept step

  // A byte budget drops the oldest steps of whole-pattern edits, never the newest.
  auto big = startingSong();
  SongHistory small(*big, HistoryLimits{1000, 20000});
  for (int i = 0; i < 10; ++i) {
    for (auto& track : big->patterns.patterns[3].tracks) track.rows.fill(PatternCell{static_cast<std::uint8_t>(i + 1), 1, 1, 'C', 2});
    ASSERT_TRUE(small.record(*big, {}, {}));
    // A step that is larger than the whole budget may stay if it is the only one, so the latest
    // edit can still be undone.
    EXPECT_TRUE(small.storedBytes() <= 20000 || small.stepCount() == 1);
  }
  EXPECT_LT(small.stepCount(), 10u);
  EXPECT_GE(small.stepCount(), 1u);
}

TEST(SongHistory, UnsavedThroughEditSaveUndoAndLoad) {
  auto song = startingSong();
  SongHistory history(*song);
  EXPECT_FALSE(history.unsaved());

  song->patterns.cell(0, 1, 1).note = 20;
  history.record(*song, {}, {});
  EXPECT_TRUE(history.unsaved());

  SongHistory::Applied applied;
  history.undo(*song, applied);
  EXPECT_FALSE(history.unsaved()) << "back to the loaded song";
  history.redo(*song, applied);
  EXPECT_TRUE(history.unsaved());

  // Moves the point of comparison to the current song but keeps the steps, so undo still works and
  // now leads away from the saved state.
  history.markSaved(*song);
  EXPECT_FALSE(history.unsaved());
  history.undo(*song, applied);
  EXPECT_TRUE(history.unsaved()) << "differs from the saved song";
  history.redo(*song, applied);
  EXPECT_FALSE(history.unsaved()) << "back to the saved song";

  song->info.baseOctave = 6;  // no file holds it
  EXPECT_TRUE(history.record(*song, {}, {}));
  // The change can be undone, yet saving would write the same file, so the song does not count as
  // unsaved.
  EXPECT_FALSE(history.unsaved());
  song->instruments.bankMarks[2] = 1;  // nor the marks for saving to a bank
  EXPECT_TRUE(history.record(*song, {}, {}));
  EXPECT_FALSE(history.unsaved());

  song->instruments.slots[5].inUse = 1;
  history.record(*song, {}, {});
  EXPECT_TRUE(history.unsaved());
  // The song still holds the edit of slot 5. It becomes the new starting state, and the steps in
  // both directions are dropped.
  history.startFresh(*song);  // a load
  EXPECT_FALSE(history.unsaved());
  EXPECT_FALSE(history.canUndo());
  EXPECT_FALSE(history.canRedo());
}

TEST(SongHistory, AnEditAfterUndoEndsTheRedoSteps) {
  auto song = startingSong();
  SongHistory history(*song);
  song->order.entries[5] = 3;
  history.record(*song, {}, {});
  SongHistory::Applied applied;
  history.undo(*song, applied);
  // Made from the state before the first edit, so the undone step no longer fits and has to go. If
  // it were kept, redo could bring back the 3 in entry 5.
  song->order.entries[6] = 4;
  history.record(*song, {}, {});
  EXPECT_FALSE(history.redo(*song, applied));
  history.undo(*song, applied);
  EXPECT_EQ(song->order.entries[5], orderEmpty);
  EXPECT_EQ(song->order.entries[6], orderEmpty);
}

}  // namespace
}  // namespace ktr
