#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/engine/engine_rig.h"

namespace ktr {
namespace {

using testing::fx;
using testing::makeSong;

struct WalkCase {
  const char* name;
  std::function<void(Song&)> build;
  PlayTimeResult result;
  double totalMs;
  std::uint32_t seconds;
};

void order(Song& song, std::initializer_list<int> entries) {
  std::size_t i = 0;
  for (int e : entries) song.order.entries[i++] = static_cast<std::uint8_t>(e);
  updateOrderLength(song);
}

TEST(PlayTime, WalksTheOrderListToTheMillisecond) {
  const WalkCase cases[] = {
      {"two entries at speed 6, tempo 125: 128 rows of 120 ms",
       [](Song& s) { order(s, {0, 1}); }, PlayTimeResult::ending, 15360, 15},
      {"B00 on row 10 of entry 1 counts up to that row",
       [](Song& s) {
         order(s, {0, 1});
         s.patterns.cell(1, 3, 10) = fx('B', 0);
       },
       PlayTimeResult::repeat, 75 * 120, 9},
      {"a forward B05 at entry 2 goes on at entry 5, row 0",
       [](Song& s) {
         order(s, {0, 0, 1, 0, 0, 0, 0});
         s.patterns.cell(1, 0, 0) = fx('B', 5);
       },
       PlayTimeResult::ending, (64 + 64 + 1 + 64 + 64) * 120, 30},
      {"C at the last entry repeats, even C40 that would not jump",
       [](Song& s) {
         order(s, {0, 1});
         s.patterns.cell(1, 8, 5) = fx('C', 0x40);
       },
       PlayTimeResult::repeat, 70 * 120, 8},
      {"C at an earlier entry breaks to the next entry's row and goes on",
       [](Song& s) {
         order(s, {1, 0});
         s.patterns.cell(1, 0, 5) = fx('C', 0x10);
       },
       PlayTimeResult::ending, (6 + 48) * 120, 6},
      {"A03 on row 0 of entry 0: every row counts 3 ticks",
       [](Song& s) {
         order(s, {0, 0});
         s.patterns.cell(0, 2, 0) = fx('A', 3);
       },
       PlayTimeResult::ending, 128 * 60, 7},
      {"T7D then T32: 50 ms ticks from the second T on",
       [](Song& s) {
         s.info.initialTempo = 100;
         order(s, {0});
         s.patterns.cell(0, 0, 0) = fx('T', 0x7D);
         s.patterns.cell(0, 1, 32) = fx('T', 0x32);
       },
       PlayTimeResult::ending, 32 * 120 + 32 * 300, 13},
      {"an empty first entry", [](Song& s) { order(s, {}); }, PlayTimeResult::ending, 0, 0},
      {"an entry that names no pattern ends the song",
       [](Song& s) { order(s, {0, 130, 0}); }, PlayTimeResult::ending, 64 * 120, 7},
      {"the walk starts from the stored speed and tempo, not the current ones",
       [](Song& s) {
         order(s, {0});
         s.info.speed = 1;
         s.info.tempo = 255;
         s.info.initialSpeed = 2;
         s.info.initialTempo = 60;  // 24 ticks per second
       },
       PlayTimeResult::ending, 64 * 2 * (1000.0 / 24), 5},
      {"a tempo below the timer's range counts at the timer's lowest rate",
       [](Song& s) {
         order(s, {0});
         s.info.initialTempo = 2;
       },
       PlayTimeResult::ending, 64 * 6 * (1000.0 / 19), 20},
      {"speed 0 counts nothing and still ends",
       [](Song& s) {
         order(s, {0});
         s.info.initialSpeed = 0;
       },
       PlayTimeResult::ending, 0, 0},
      // Jumps back that no B or C check announces would walk forever.
      {"BFF returns to row 0 of its own entry",
       [](Song& s) {
         order(s, {0, 1});
         s.patterns.cell(1, 0, 10) = fx('B', 0xFF);
       },
       PlayTimeResult::repeat, 75 * 120, 9},
      {"C before an empty entry with a stale order length",
       [](Song& s) {
         order(s, {0, 1});
         s.order.length = 9;
         s.patterns.cell(1, 0, 3) = fx('C', 0);
       },
       PlayTimeResult::repeat, 68 * 120, 8},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto song = makeSong();
    c.build(*song);
    const PlayTime time = calculatePlayTime(*song);
    EXPECT_EQ(time.result, c.result);
    EXPECT_NEAR(time.totalMs, c.totalMs, 1e-6);
    EXPECT_EQ(time.seconds(), c.seconds);
  }
}

TEST(PlayTime, ReadsTheSongOnlyAndLeavesTheLivePlaybackAlone) {
  testing::Rig rig;
  order(*rig.song, {0});
  rig.song->patterns.cell(0, 0, 0) = fx('A', 2);
  rig.song->patterns.cell(0, 0, 1) = fx('T', 0x60);
  rig.song->patterns.cell(0, 0, 2) = fx('V', 0x20);
  rig.sequencer.playSong(0, 0);
  rig.ticks(1);
  rig.voices.take();
  const std::size_t divisors = rig.timer.divisors.size();

  const PlayTime time = calculatePlayTime(*rig.song);
  EXPECT_EQ(time.result, PlayTimeResult::ending);
  EXPECT_EQ(rig.song->info.speed, 2);  // the live speed set by A02
  EXPECT_EQ(rig.song->info.tempo, 125);
  EXPECT_EQ(rig.state().playMode, playSongMode);
  EXPECT_EQ(rig.state().globalVolume, 100);
  EXPECT_TRUE(rig.voices.calls.empty());
  EXPECT_EQ(rig.timer.divisors.size(), divisors);
}

TEST(PlayTime, TheCancelPollEndsTheWalkWithoutAResult) {
  auto song = makeSong();
  order(*song, {0, 1, 2});
  song->patterns.cell(2, 0, 63) = fx('B', 0);
  int polls = 0;
  const PlayTime cancelled = calculatePlayTime(*song, [&polls] { return ++polls > 100; });
  EXPECT_EQ(cancelled.result, PlayTimeResult::cancelled);
  EXPECT_EQ(polls, 101);
  EXPECT_DOUBLE_EQ(cancelled.totalMs, 100 * 120);

  polls = 0;
  const PlayTime finished = calculatePlayTime(*song, [&polls] { return ++polls > 1000; });
  EXPECT_EQ(finished.result, PlayTimeResult::repeat);
  EXPECT_DOUBLE_EQ(finished.totalMs, 192 * 120);
}

TEST(PlayTime, WalksAPlayersSlotFromItsOwnSpeedAndTempo) {
  auto slot = std::make_unique<SongSlot>();
  slot->orderEntries.fill(orderEmpty);
  slot->orderEntries[0] = 0;
  slot->orderEntries[1] = 3;
  slot->speed = 3;
  slot->tempo = 150;  // 60 ticks per second
  slot->patterns[3].tracks[10].rows[20] = fx('C', 0);
  EXPECT_NEAR(calculatePlayTime(*slot, 11).totalMs, 85 * 3 * (1000.0 / 60), 1e-6);
  EXPECT_EQ(calculatePlayTime(*slot, 11).result, PlayTimeResult::repeat);
  // Track 10 is not played in melodic mode.
  EXPECT_EQ(calculatePlayTime(*slot, 9).result, PlayTimeResult::ending);
  EXPECT_EQ(slot->speed, 3);
}

}  // namespace
}  // namespace ktr
