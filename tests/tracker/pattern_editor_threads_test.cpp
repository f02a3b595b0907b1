// Typing into the pattern while it plays, with the tick on a thread of its own as on
// Linux: every edit and audition is one step for the tick. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tracker_rig.h"

namespace ktr::testing {
namespace {

constexpr int f2 = 60, f4 = 62, f6 = 64, keyF = 33, keyZ = 44, keyX = 45, keyQ = 16, keyC = 46, keyO = 24;

TEST(PatternEditorThreads, EditsAndAuditionsWhileThePatternPlays) {
  TrackerRig rig;
  PacedTick tick(rig);
  rig.passLogo();
  rig.check([&] {
    pc::InterruptLock lock(rig.line);
    Song& song = rig.song();
    song.instruments.slots[0].inUse = 1;
    song.info.initialSpeed = 1;
  });
  rig.tap(f2);
  rig.tap(f6);
  for (int round = 0; round < 8; ++round) {
    rig.taps({keyZ, keyX, ui::scan::insert, keyZ, ui::scan::del, ui::scan::up});
    rig.taps({f4, ui::scan::down, ui::scan::right});
    rig.press(ui::scan::alt);
    rig.taps({keyQ, keyC});
    rig.release(ui::scan::alt);
    rig.tap(ui::scan::down);
    rig.press(ui::scan::alt);
    rig.tap(keyO);
    rig.release(ui::scan::alt);
    rig.check([] { std::this_thread::yield(); });
  }
  rig.check([&] {
    EXPECT_NE(rig.sequencer().state().playMode.load(), playStopped);
    EXPECT_NE(rig.song().patterns.cell(0, 0, 0).note, noteNone);
  });
  rig.quit();
  EXPECT_EQ(rig.run(), 0);
  tick.stop();
}

// Undo and redo write the Song under the lock while the tick reads it.
TEST(PatternEditorThreads, UndoAndRedoWhileThePatternPlays) {
  constexpr int keyY = 21;
  TrackerRig rig;
  PacedTick tick(rig);
  rig.passLogo();
  rig.check([&] {
    pc::InterruptLock lock(rig.line);
    rig.song().info.initialSpeed = 1;
  });
  rig.tap(f2);
  rig.tap(f6);
  for (int round = 0; round < 10; ++round) {
    rig.taps({keyZ, keyX, ui::scan::insert});
    rig.ctrl(keyZ);
    rig.ctrl(keyZ);
    rig.ctrl(keyY);
  }
  rig.check([&] {
    pc::InterruptLock lock(rig.line);
    // Each round leaves its first note: X and the inserted row undone, X done again.
    EXPECT_NE(rig.song().patterns.cell(0, 0, 0).note, noteNone);
  });
  rig.quit();
  EXPECT_EQ(rig.run(), 0);
  tick.stop();
}

// Follow mode reads the play position while the tick moves it, and edits go on.
TEST(PatternEditorThreads, FollowModeGoesWithThePlayingPatternWhileTyping) {
  TrackerRig rig;
  PacedTick tick(rig);
  rig.passLogo();
  rig.check([&] {
    pc::InterruptLock lock(rig.line);
    Song& song = rig.song();
    song.info.initialSpeed = 1;
    song.patterns.currentPattern = 2;
  });
  rig.tap(f2);
  rig.ctrl(keyF);
  rig.tap(f6);  // pattern 2
  rig.tap(ui::scan::keypadPlus);
  for (int round = 0; round < 20; ++round) {
    rig.taps({keyZ, keyX, ui::scan::down, ui::scan::keypadPlus});
    rig.check([] { std::this_thread::yield(); });
  }
  rig.check([&] {
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playPatternMode);
    EXPECT_EQ(rig.song().patterns.currentPattern, 2);
  });
  rig.quit();
  EXPECT_EQ(rig.run(), 0);
  tick.stop();
}

}  // namespace
}  // namespace ktr::testing
