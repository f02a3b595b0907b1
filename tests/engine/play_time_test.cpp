/*
 * Checks calculatePlayTime, which walks a song's order list without playing it and reports how it
 * ends and how long it takes. Hand-counted songs cover the single rules, and random songs are
 * compared with plainWalk, a second, simpler walk that finds endless songs by a step limit. The
 * remaining tests show that the walk leaves song and playback alone, can be cancelled, and also
 * accepts a SongSlot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <random>

#include "tests/engine/engine_rig.h"

namespace ktr {
namespace {

using testing::fx;
using testing::makeSong;

// The seconds are the total cut down to whole seconds: 64 rows of 120 ms are 7680 ms and count as
// 7.
struct WalkCase {
  const char* name;
  std::function<void(Song&)> build;
  PlayTimeResult result;
  double totalMs;
  std::uint32_t seconds;
};

// Only the listed entries are written and later ones stay as they are, so it belongs on a new
// song. The order length is brought up to date here; a case that wants a stale length must set it
// afterwards.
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
         // The row holding the jump still counts: 64 rows of entry 0 plus rows 0 to 10 make 75.
         order(s, {0, 1});
         s.patterns.cell(1, 3, 10) = fx('B', 0);
       },
       PlayTimeResult::repeat, 75 * 120, 9},
      {"a forward B05 at entry 2 goes on at entry 5, row 0",
       [](Song& s) {
         // Entries 3 and 4 are skipped. Two full entries, one row of entry 2 and two more full
         // entries give 257 rows, or 30840 ms.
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
         // 0x10 is row 16, so six rows of the first entry are followed by rows 16 to 63 of the
         // second, which are 48.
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
         // A T counts for its own row already. Tempo 125 gives 50 ticks per second and rows of 6 *
         // 20 = 120 ms for rows 0 to 31; tempo 50 gives 20 ticks per second and 300 ms from row 32
         // on.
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
         // In whole numbers 2 * 24 / 60 is 0, which no duration can be divided by. The expected
         // rate is 19 ticks per second instead, so 384 ticks take about 20.2 s.
         order(s, {0});
         s.info.initialTempo = 2;
       },
       PlayTimeResult::ending, 64 * 6 * (1000.0 / 19), 20},
      {"speed 0 steps a row every tick, as playback does",
       [](Song& s) {
         order(s, {0});
         s.info.initialSpeed = 0;
       },
       PlayTimeResult::ending, 64 * 20, 1},
      // Jumps back that no B or C check announces would walk forever.
      {"BFF returns to row 0 of its own entry",
       [](Song& s) {
         // 0xFF is greater than the entry's number, so the check for a jump back does not see it.
         // The walk ends because row 0 of entry 1 was already visited, after 64 + 11 = 75 rows.
         order(s, {0, 1});
         s.patterns.cell(1, 0, 10) = fx('B', 0xFF);
       },
       PlayTimeResult::repeat, 75 * 120, 9},
      {"C before an empty entry with a stale order length",
       [](Song& s) {
         // With length 9, entry 1 does not count as the last, so C is not taken as a repeat. The
         // next entry is empty, which sends the jump to entry 0, and its visited row 0 ends the
         // walk after 64 + 4 rows.
         order(s, {0, 1});
         s.order.length = 9;
         s.patterns.cell(1, 0, 3) = fx('C', 0);
       },
       PlayTimeResult::repeat, 68 * 120, 8},
      // A BFF after entering a pattern by a break returns to rows not yet walked,
      // where an earlier C leads on: the walk goes on.
      {"BFF behind a break, with a C before the break's row",
       [](Song& s) {
         // The path is rows 0 to 9 of entry 0, rows 20 to 30 of entry 1, back to its rows 0 to 5,
         // then rows 0 to 10 of entry 2, where B00 ends it: 10 + 11 + 6 + 11 = 38 rows.
         order(s, {0, 1, 2});
         s.patterns.cell(0, 0, 9) = fx('C', 20);
         s.patterns.cell(1, 1, 5) = fx('C', 0);
         s.patterns.cell(1, 2, 30) = fx('B', 0xFF);
         s.patterns.cell(2, 0, 10) = fx('B', 0);
       },
       PlayTimeResult::repeat, (10 + 11 + 6 + 11) * 120, 4},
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

// The walk as written down, with nothing but a step limit: more rows than there
// are positions means a position came round again, and from there the walk (whose
// path depends on the position alone) would go round for ever. It also notes the
// total at its first return to a position, where the guard has to stop it.
struct PlainWalk {
  PlayTimeResult result = PlayTimeResult::cancelled;
  double totalMs = 0;
  bool endless = false;
};

PlainWalk plainWalk(const Song& song) {
  const int tracks = song.trackCount;
  int order = 0;
  int row = 0;
  // The walk starts as a pending jump to row 0 of entry 0, which overrides the step that the first
  // pass would make.
  bool pending = true;
  int jumpRow = 0;
  int jumpOrder = 0;
  int speed = song.info.initialSpeed;
  int tempo = song.info.initialTempo;
  std::array<int, tracksPerPattern> tempoMemory{};
  std::bitset<orderCapacity * rowsPerTrack> seen;
  double total = 0;
  double atFirstReturn = -1;
  for (int step = 0; step <= orderCapacity * rowsPerTrack; ++step) {
    // The step comes before the jump, and a jump order of 255 keeps the order the step has just
    // produced. So BFF on row 63 leads to row 0 of the next entry, not of its own.
    if (++row == rowsPerTrack) {
      row = 0;
      ++order;
    }
    if (pending) {
      if (jumpRow != 255) row = jumpRow;
      if (jumpOrder != 255) order = jumpOrder;
      pending = false;
    }
    if (order >= orderCapacity || song.order.entries[static_cast<std::size_t>(order)] == orderEmpty) {
      return {PlayTimeResult::ending, total, false};
    }
    const int pattern = song.order.entries[static_cast<std::size_t>(order)];
    const std::size_t at = static_cast<std::size_t>(order * rowsPerTrack + row);
    if (seen.test(at) && atFirstReturn < 0) atFirstReturn = total;
    seen.set(at);
    bool repeat = false;
    // Looks through the tracks before any effect is applied, but only ends the walk after the
    // row's time has been added. B is compared with the entry's own number, C with the stored
    // order length, which may disagree with the entries.
    for (int t = 0; t < tracks && !repeat; ++t) {
      const PatternCell& c = song.patterns.cell(pattern, t, row);
      repeat = (c.effect == 'B' && c.effectParam <= order) ||
               (c.effect == 'C' && song.order.length - 1 <= order);
    }
    // Tracks act from left to right, so on a row with several jumps the last one decides both row
    // and order.
    for (int t = 0; t < tracks; ++t) {
      const PatternCell& c = song.patterns.cell(pattern, t, row);
      const int p = c.effectParam;
      if (c.effect == 'A' && p != 0) speed = p;
      if (c.effect == 'B') {
        pending = true;
        jumpRow = 0;
        jumpOrder = p;
      }
      if (c.effect == 'C' && p < 64) {
        pending = true;
        jumpRow = p;
        const bool nextEmpty = order + 1 >= orderCapacity ||
                               song.order.entries[static_cast<std::size_t>(order + 1)] == orderEmpty;
        jumpOrder = nextEmpty ? 0 : order + 1;
      }
      if (c.effect == 'T') {
        int& memory = tempoMemory[static_cast<std::size_t>(t)];
        // Values from 0x20 to 49 leave the tempo alone but still replace the memory. T00 with an
        // empty memory slides by 0 and can only raise the tempo to 50.
        const int q = p != 0 ? p : memory;
        memory = q;
        if (q >> 4 == 0) {
          tempo = tempo - (q & 15) > 50 ? tempo - (q & 15) : 50;
        } else if (q >> 4 == 1) {
          tempo = tempo + (q & 15) < 255 ? tempo + (q & 15) : 255;
        } else if (q >= 50) {
          tempo = q;
        }
      }
    }
    // The tick rate is a whole number, as in 255 * 24 / 60 = 102. It cannot be 0 here, because
    // randomSong starts at 50 or more and T never goes below that.
    total += 1000.0 / (tempo * 24 / 60) * std::max(speed, 1);
    if (repeat) return {PlayTimeResult::repeat, total, false};
  }
  return {PlayTimeResult::repeat, atFirstReturn, true};
}

// Small songs dense with jumps: short order lists (some with an empty entry inside
// or a stale length), B to every entry and to FF, C to any row (some beyond 3F),
// speed and tempo changes and slides.
std::unique_ptr<Song> randomSong(std::mt19937& random) {
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto song = makeSong();
  song->info.initialSpeed = static_cast<std::uint8_t>(pick(0, 8));
  song->info.initialTempo = static_cast<std::uint8_t>(pick(50, 255));
  const int length = pick(1, 6);
  for (int i = 0; i < length; ++i) {
    // The first entry is never empty, so at least one row is walked. Only patterns 0 to 3 are
    // named, which plainWalk depends on, as it has no check for an entry without a pattern.
    song->order.entries[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(pick(0, 9) == 0 && i > 0 ? orderEmpty : pick(0, 3));
  }
  updateOrderLength(*song);
  if (pick(0, 7) == 0) song->order.length = static_cast<std::uint16_t>(length + pick(0, 3));
  for (int pattern = 0; pattern < 4; ++pattern) {
    for (int n = pick(0, 6); n > 0; --n) {
      PatternCell& c = song->patterns.cell(pattern, pick(0, song->trackCount - 1), pick(0, 63));
      switch (pick(0, 5)) {
        case 0:
          // One B in four is FF; the others may point up to two entries past the last one and so
          // run into the end of the song.
          c = fx('B', static_cast<std::uint8_t>(pick(0, 3) == 0 ? 0xFF : pick(0, length + 1)));
          break;
        case 1:
        case 2:
          c = fx('C', static_cast<std::uint8_t>(pick(0, 5) == 0 ? pick(64, 255) : pick(0, 63)));
          break;
        case 3:
          c = fx('A', static_cast<std::uint8_t>(pick(0, 8)));
          break;
        default:
          c = fx('T', static_cast<std::uint8_t>(pick(0, 2) == 0 ? pick(0, 0x1F) : pick(0x20, 0xFF)));
          break;
      }
    }
  }
  return song;
}

TEST(PlayTime, MatchesThePlainWalkOnRandomSongs) {
  // The fixed seed repeats the same songs in one build, so a reported song number can be found
  // again. Another standard library may draw different songs from it, as the mapping of
  // uniform_int_distribution is not fixed by the standard.
  std::mt19937 random(20261224);
  int endless = 0;
  int finite = 0;
  for (int i = 0; i < 4000; ++i) {
    auto song = randomSong(random);
    const PlainWalk expected = plainWalk(*song);
    const PlayTime time = calculatePlayTime(*song);
    ASSERT_EQ(time.result, expected.result) << "song " << i << (expected.endless ? " (endless)" : "");
    ASSERT_NEAR(time.totalMs, expected.totalMs, 1e-6 * std::max(1.0, expected.totalMs))
        << "song " << i << (expected.endless ? " (endless)" : "");
    ++(expected.endless ? endless : finite);
  }
  // The songs reach both kinds of walk, so both were compared.
  EXPECT_GT(endless, 100);
  EXPECT_GT(finite, 100);
}

TEST(PlayTime, ReadsTheSongOnlyAndLeavesTheLivePlaybackAlone) {
  testing::Rig rig;
  order(*rig.song, {0});
  rig.song->patterns.cell(0, 0, 0) = fx('A', 2);
  rig.song->patterns.cell(0, 0, 1) = fx('T', 0x60);
  rig.song->patterns.cell(0, 0, 2) = fx('V', 0x20);
  rig.sequencer.playSong(0, 0);
  // One tick plays row 0 only, so T60 and V20 are still ahead of the live playback. If the walk
  // wrote to the song or the state, the tempo would no longer be 125 or the global volume 100.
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
  // The poll comes once per row, before that row is counted: the 101st call returns true, and the
  // total covers the 100 rows walked so far.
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
  // The C sits on row 20 of the last used entry, so 64 + 21 = 85 rows of 3 ticks are counted. With
  // only 9 tracks it is not read, and the walk runs to the end of the list.
  EXPECT_NEAR(calculatePlayTime(*slot, 11).totalMs, 85 * 3 * (1000.0 / 60), 1e-6);
  EXPECT_EQ(calculatePlayTime(*slot, 11).result, PlayTimeResult::repeat);
  // Track 10 is not played in melodic mode.
  EXPECT_EQ(calculatePlayTime(*slot, 9).result, PlayTimeResult::ending);
  EXPECT_EQ(slot->speed, 3);
}

}  // namespace
}  // namespace ktr
