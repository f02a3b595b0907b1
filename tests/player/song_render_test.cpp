#include "player/song_render.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/player/player_rig.h"

namespace ktr::test {
namespace {

// Runs chip time on the rig: the timer interrupt at the end of each interval-timer
// period (exact, in units of 1 / (1193180 × 49716) s), samples of a fixed level.
class FakeMachine final : public ChipRunner {
 public:
  explicit FakeMachine(PlayerRig& rig) : rig_(rig) {}
  void run(std::int16_t* interleaved, std::size_t frames) override {
    for (std::size_t f = 0; f < frames; ++f) {
      untilTick_ -= pitInputClock;
      while (untilTick_ <= 0) {
        rig_.vectors.raiseTimer();
        std::uint32_t divisor = rig_.player.timer().timerDivisor();
        if (divisor == 0 || divisor > 65536) divisor = 65536;
        untilTick_ += static_cast<std::int64_t>(divisor) * chipRate;
      }
      interleaved[2 * f] = interleaved[2 * f + 1] = level;
      ++framesRun;
    }
  }
  std::int16_t level = 0;
  std::uint64_t framesRun = 0;

 private:
  PlayerRig& rig_;
  std::int64_t untilTick_ = static_cast<std::int64_t>(tempoToDivisor(125)) * chipRate;
};

double seconds(std::uint64_t frames) { return static_cast<double>(frames) / chipRate; }

class SongRenderTest : public ::testing::Test {
 protected:
  // Entries 0 and 1 play patterns 0 and 1 at speed 6, tempo 125: 7.68 s each.
  std::unique_ptr<Song> twoPatterns() {
    auto song = makeSong();
    song->order.entries[0] = 0;
    song->order.entries[1] = 1;
    song->patterns.cell(0, 0, 0) = cell(49, 1, 64);
    song->patterns.cell(1, 0, 0) = cell(52, 1, 64);
    return song;
  }
  RenderResult render(Song& song, RenderSettings settings, std::int16_t level = 0) {
    saveSong(song, rig.dos, "SONG.KTR");
    rig.player.initPlayer();
    rig.player.unloadSlot(0);
    EXPECT_TRUE(rig.player.loadSlot(0, "SONG.KTR"));
    FakeMachine machine(rig);
    machine.level = level;
    written.clear();
    const auto result = renderSong(rig.player, machine, settings, [&](const std::int16_t* d, std::size_t n) {
      written.insert(written.end(), d, d + 2 * n);
      return true;
    });
    EXPECT_EQ(result.frames, machine.framesRun);
    EXPECT_EQ(written.size(), 2 * result.frames);
    return result;
  }
  PlayerRig rig;
  std::vector<std::int16_t> written;
};

// The song part lasts the walk plus the first timer period before row 0, give or
// take one block of the renderer.
constexpr double tolerance = 512.0 / chipRate;
const double firstTick = tempoToDivisor(125) / static_cast<double>(pitInputClock);

TEST_F(SongRenderTest, AnEndingSongLastsItsWalk) {
  auto song = twoPatterns();
  const auto result = render(*song, {});
  EXPECT_EQ(result.playTime.result, PlayTimeResult::ending);
  EXPECT_NEAR(result.playTime.totalMs, 15360.0, 1e-6);
  EXPECT_NEAR(seconds(result.songFrames), 15.36 + firstTick, tolerance);
  // The tail of a silent output ends after the silence window.
  EXPECT_NEAR(seconds(result.frames - result.songFrames), seconds(silenceFrames), tolerance);
  EXPECT_FALSE(rig.player.playing());
}

TEST_F(SongRenderTest, AnEndingSongEndsBeforeItStartsAgain) {
  auto song = twoPatterns();
  render(*song, {});
  // The row that would start entry 0 again never played: after the render the
  // Sequencer was last at the end of entry 1.
  const SequencerState& s = rig.player.sequencer().state();
  EXPECT_EQ(s.orderIndex, 1);
  EXPECT_EQ(s.row, 63);
}

TEST_F(SongRenderTest, RepeatingSongsPlayTheirPassesThenFade) {
  struct Case {
    int loops;
    double fade;
    double songSeconds;  // intro pass 15.36 s, every later pass 7.68 s (entry 1 again)
  };
  for (const Case c : {Case{1, 5.0, 15.36}, Case{3, 2.0, 30.72}, Case{2, 0.0, 23.04}}) {
    auto song = twoPatterns();
    song->patterns.cell(1, 3, 63) = cell(0, 0, volumeNone, 'B', 1);  // back to entry 1
    const auto result = render(*song, {c.loops, c.fade, 10.0, 0, false, {}}, 1000);
    const std::string label = "loops " + std::to_string(c.loops) + " fade " + std::to_string(c.fade);
    EXPECT_EQ(result.playTime.result, PlayTimeResult::repeat) << label;
    EXPECT_NEAR(seconds(result.songFrames), c.songSeconds + firstTick, tolerance) << label;
    if (c.fade > 0) {
      EXPECT_EQ(result.frames - result.songFrames, static_cast<std::uint64_t>(std::llround(c.fade * chipRate)))
          << label;
      // Full level up to the fade, falling to nothing at its end.
      const std::size_t fadeAt = 2 * static_cast<std::size_t>(result.songFrames);
      EXPECT_EQ(written[fadeAt - 2], 1000) << label;
      EXPECT_EQ(written[fadeAt], 1000) << label;
      EXPECT_NEAR(written[fadeAt + static_cast<std::size_t>(c.fade * chipRate)], 500, 2) << label;
      EXPECT_LE(std::abs(written.back()), 1) << label;
    } else {
      // No fade: it ends at the loop point and the release rings out (here a
      // level that never falls silent, cut after the longest tail).
      EXPECT_EQ(result.frames - result.songFrames, static_cast<std::uint64_t>(10 * chipRate)) << label;
      EXPECT_EQ(written[2 * static_cast<std::size_t>(result.songFrames) + 2 * 4 * chipRate], 1000) << label;
      EXPECT_LE(std::abs(written.back()), 1) << label;
    }
  }
}

// Passes end where the walk stops: a BFF behind a break returns to rows the pass has
// not played (a C there leads on), so the pass goes on to the B00 at entry 2.
TEST_F(SongRenderTest, APassEndsWhereTheWalkStops) {
  auto song = twoPatterns();
  song->order.entries[2] = 2;
  updateOrderLength(*song);
  song->patterns.cell(0, 0, 9) = cell(0, 0, volumeNone, 'C', 20);
  song->patterns.cell(1, 1, 5) = cell(0, 0, volumeNone, 'C', 0);
  song->patterns.cell(1, 2, 30) = cell(0, 0, volumeNone, 'B', 0xFF);
  song->patterns.cell(2, 0, 10) = cell(0, 0, volumeNone, 'B', 0);
  const double walkSeconds = (10 + 11 + 6 + 11) * 0.12;
  for (const int loops : {1, 3}) {
    const auto result = render(*song, {loops, 0.0, 10.0, 0, false, {}});
    EXPECT_EQ(result.playTime.result, PlayTimeResult::repeat);
    EXPECT_NEAR(result.playTime.totalMs, walkSeconds * 1000, 1e-6);
    EXPECT_NEAR(seconds(result.songFrames), loops * walkSeconds + firstTick, tolerance) << loops;
  }
}

TEST_F(SongRenderTest, AnEmptyFirstEntryRendersOnlySilence) {
  auto song = makeSong();
  song->patterns.cell(0, 0, 0) = cell(49, 1, 64);
  const auto result = render(*song, {});
  EXPECT_EQ(result.playTime.result, PlayTimeResult::ending);
  EXPECT_EQ(result.playTime.totalMs, 0.0);
  EXPECT_LE(seconds(result.songFrames), firstTick + tolerance);
  EXPECT_LE(seconds(result.frames), firstTick + tolerance + seconds(silenceFrames));
  EXPECT_EQ(rig.player.sequencer().state().trackNote[0], 0) << "no note was played";
}

TEST_F(SongRenderTest, AFailingSinkStopsTheRendering) {
  auto song = twoPatterns();
  saveSong(*song, rig.dos, "SONG.KTR");
  rig.player.initPlayer();
  ASSERT_TRUE(rig.player.loadSlot(0, "SONG.KTR"));
  FakeMachine machine(rig);
  int calls = 0;
  const auto result = renderSong(rig.player, machine, {}, [&](const std::int16_t*, std::size_t) { return ++calls < 3; });
  EXPECT_TRUE(result.sinkFailed);
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(rig.player.playing());
}

}  // namespace
}  // namespace ktr::test
