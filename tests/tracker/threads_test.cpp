// The panels read the play state while the tick, on a thread of its own as on Linux,
// advances it: run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "song/song_file.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

TEST(TrackerThreads, PanelsFollowATickOnAnotherThread) {
  TrackerRig rig;
  PacedTick tick(rig);
  rig.passLogo();
  rig.check([&] {
    Song& song = rig.song();
    for (int row = 0; row < rowsPerTrack; row += 2) {
      song.patterns.cell(0, 0, row) = PatternCell{static_cast<std::uint8_t>(40 + row % 12), 1, 50, 0, 0};
      song.patterns.cell(0, 1, row) = PatternCell{0, 0, volumeNone, 'A', 1};
    }
    song.instruments.slots[0].inUse = 1;
    song.order.entries[0] = 0;
    updateOrderLength(song);
  });
  rig.tap(64);  // F6: the pattern plays
  for (int i = 0; i < 100; ++i) rig.check([] { std::this_thread::yield(); });
  rig.tap(65);  // F7: song play from the order list
  for (int i = 0; i < 100; ++i) rig.check([] { std::this_thread::yield(); });
  rig.check([&] { EXPECT_NE(rig.sequencer().state().playMode.load(), playStopped); });
  // New Song resets speed and tempo, which the tick reads even while stopped.
  rig.ctrl(49);
  rig.taps({ui::scan::left, ui::scan::enter});
  rig.taps({ui::scan::left, ui::scan::enter});  // OK to the unsaved question
  for (int i = 0; i < 20; ++i) rig.check([] { std::this_thread::yield(); });
  rig.quit();
  EXPECT_EQ(rig.run(), 0);
  tick.stop();
}

// The order and information editors change what the tick reads (entries, length,
// speed, tempo, mode, track count) while the song plays.
TEST(TrackerThreads, EditorsChangeTheSongUnderATickOnAnotherThread) {
  TrackerRig rig;
  PacedTick tick(rig);
  rig.passLogo();
  rig.check([&] {
    Song& song = rig.song();
    for (int row = 0; row < rowsPerTrack; ++row) song.patterns.cell(1, 0, row) = PatternCell{50, 1, 40, 'A', 1};
    song.instruments.slots[0].inUse = 1;
  });
  rig.tap(87);  // F11
  rig.taps({2, 11, 11, 2, 49, 49});  // 10, 01, 02, 03
  rig.taps({72, 72, 72});
  rig.ctrl(65);  // Ctrl+F7 from entry 1: pattern 1
  rig.taps({72, 82, 3, 2, 83, 80, 82, 83});
  for (int i = 0; i < 50; ++i) rig.check([] { std::this_thread::yield(); });
  rig.tap(88);  // F12
  rig.taps({80, 5, 80, 3, 3, 80, 80, 57, 57});  // speed, tempo, the mode twice
  rig.tap(65);  // F7
  for (int i = 0; i < 50; ++i) rig.check([] { std::this_thread::yield(); });
  rig.taps({72, 72, 2, 11});
  rig.check([&] { EXPECT_NE(rig.sequencer().state().playMode.load(), playStopped); });
  rig.quit();
  EXPECT_EQ(rig.run(), 0);
  tick.stop();
}

// The instrument editor changes slots and renumbers cells while the tick plays them.
TEST(TrackerThreads, InstrumentEditsWhileThePatternPlays) {
  TrackerRig rig;
  PacedTick tick(rig);
  rig.passLogo();
  rig.check([&] {
    Song& song = rig.song();
    for (int track = 0; track < tracksPerPattern; ++track) {
      for (int row = 0; row < rowsPerTrack; ++row) {
        song.patterns.cell(0, track, row) =
            PatternCell{static_cast<std::uint8_t>(30 + row % 24), static_cast<std::uint8_t>(1 + row % 3), 40, 0, 0};
      }
    }
    for (int slot = 0; slot < 3; ++slot) {
      song.instruments.slots[static_cast<std::size_t>(slot)].inUse = 1;
      song.instruments.slots[static_cast<std::size_t>(slot)].defaultVolume = 50;
    }
    song.info.initialSpeed = 1;
  });
  rig.tap(64);  // F6
  rig.tap(61);  // F3
  const int keys[] = {44, 31, ui::scan::right, ui::scan::space, ui::scan::space, ui::scan::down, 8, 2,
                      ui::scan::left, ui::scan::left, 30, 48, ui::scan::right, ui::scan::insert, ui::scan::down,
                      ui::scan::del, 45, ui::scan::right, ui::scan::right, ui::scan::down, ui::scan::down,
                      ui::scan::down, ui::scan::down, ui::scan::down, 11, 9};
  for (int key : keys) {
    rig.tap(key);
    for (int i = 0; i < 5; ++i) rig.check([] { std::this_thread::yield(); });
  }
  rig.check([&] { EXPECT_NE(rig.sequencer().state().playMode.load(), playStopped); });
  rig.quit();
  EXPECT_EQ(rig.run(), 0);
  tick.stop();
}

// Loading fills the Song the tick reads (its speed even when stopped), and Save Music
// counts the patterns and the order while the song may play.
TEST(TrackerThreads, LoadAndSaveBesideATickOnAnotherThread) {
  TrackerRig rig;
  {
    Song tune;
    NoNewSongHooks hooks;
    newSong(tune, hooks);
    tune.info.speed = tune.info.initialSpeed = 3;
    tune.patterns.cell(0, 0, 0) = PatternCell{40, 1, 50, 0, 0};
    tune.instruments.slots[0].inUse = 1;
    tune.order.entries[0] = 0;
    updatePatternCount(tune);
    updateOrderLength(tune);
    SilentFileUi silent;
    ASSERT_TRUE(saveSongFile(tune, rig.dos, silent, "TUNE.KTR", false));
  }
  PacedTick tick(rig);
  rig.passLogo();
  rig.taps({ui::scan::down, ui::scan::enter});  // TUNE.KTR, after ".."
  rig.check([&] { EXPECT_EQ(rig.song().info.speed, 3); });
  rig.tap(65);  // F7: the loaded song plays
  for (int i = 0; i < 50; ++i) rig.check([] { std::this_thread::yield(); });
  rig.tap(68);  // F10
  for (int i = 0; i < 20; ++i) rig.check([] { std::this_thread::yield(); });
  rig.ctrl(31);  // Ctrl+S over TUNE.KTR while it plays
  rig.check([&] { EXPECT_NE(rig.sequencer().state().playMode.load(), playStopped); });
  rig.tap(67);  // F9, and the same file again while it plays
  rig.taps({ui::scan::down, ui::scan::enter});
  rig.check([&] {
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playStopped);
    EXPECT_EQ(std::string(rig.song().info.fileName.data()), "TUNE.KTR    ");
  });
  rig.quit();
  EXPECT_EQ(rig.run(), 0);
  tick.stop();
}

// The player view draws the rows, bars and instruments while the tick moves them, and
// its keys mute and jump under the tick.
TEST(TrackerThreads, PlayerViewFollowsATickOnAnotherThread) {
  TrackerRig rig;
  PacedTick tick(rig);
  rig.passLogo();
  rig.check([&] {
    Song& song = rig.song();
    song.instruments.slots[0].inUse = 1;
    for (int p = 0; p < 2; ++p) {
      for (int row = 0; row < rowsPerTrack; ++row) {
        song.patterns.cell(p, row % 11, row) = PatternCell{static_cast<std::uint8_t>(30 + row % 24), 1, 40, 0, 0};
      }
    }
    song.order.entries[0] = 0;
    song.order.entries[1] = 1;
    updateOrderLength(song);
  });
  rig.tap(63);  // F5: the song starts
  for (int i = 0; i < 50; ++i) rig.check([] { std::this_thread::yield(); });
  rig.taps({ui::scan::space, ui::scan::space, 47, ui::scan::keypadPlus});
  for (int i = 0; i < 50; ++i) rig.check([] { std::this_thread::yield(); });
  rig.taps({47, ui::scan::keypadMinus, ui::scan::up, ui::scan::space});
  for (int i = 0; i < 50; ++i) rig.check([] { std::this_thread::yield(); });
  rig.check([&] {
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playSongMode);
    EXPECT_EQ(rig.sequencer().state().trackMuted[0], 1);
    EXPECT_EQ(rig.sequencer().state().trackMuted[1], 0);
  });
  rig.tap(34);  // G: into the pattern editor at the playing pattern
  rig.quit();
  EXPECT_EQ(rig.run(), 0);
  tick.stop();
}

}  // namespace
}  // namespace ktr::testing
