// The meters and scopes as the musician sees them, fed by a stand-in for each track's
// copy of the chip: a loud track, a silent one, a loud one muted.
#include <gtest/gtest.h>

#include <vector>

#include "tracker/frame/scope_view.h"
#include "tracker/frame/track_sound.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

constexpr int f2 = 60, f5 = 63, f6 = 64, f8 = 66, right = 77, space = 57;
constexpr int headerRow = 16;
constexpr int firstHeaderColumn = 5;  // track 0's; a track takes 14 columns
constexpr int blue = 1, cyan = 3, darkGrey = 8, lightCyan = 11;

// Track 0 and 2 a square at one voice's full output, the others silent.
class FakeTaps final : public pc::TrackTaps {
 public:
  void setListening(bool on) override { on_ = on; ++switches; }
  bool listening() const override { return on_; }
  std::size_t copyRecent(int track, std::int16_t* interleaved, std::size_t frames) const override {
    if (!on_) return 0;
    const bool loud = track == 0 || track == 2;
    for (std::size_t i = 0; i < frames; ++i) {
      const auto s = static_cast<std::int16_t>(loud ? ((i / 40) % 2 == 0 ? 8191 : -8191) : 0);
      interleaved[2 * i] = s;
      interleaved[2 * i + 1] = s;
    }
    return frames;
  }
  std::uint64_t framesHeard() const override { return on_ ? historyFrames : 0; }
  int switches = 0;

 private:
  bool on_ = false;
};

std::vector<int> headerBackgrounds(const TrackerRig& rig, int track) {
  std::vector<int> bg;
  for (int i = 0; i < 12; ++i) bg.push_back(rig.attr(firstHeaderColumn + 14 * track + i, headerRow) >> 4);
  return bg;
}

TEST(TrackMeters, HeadersShowEachTracksLevelOnlyWhilePlaying) {
  TrackerRig rig;
  FakeTaps taps;
  rig.devices.taps = &taps;
  rig.passLogo();
  rig.tap(f2);
  const std::vector<int> plain(12, blue);
  std::string namesStopped;
  rig.check([&] {
    EXPECT_FALSE(taps.listening()) << "nothing listens while stopped";
    for (int t = 0; t < 3; ++t) EXPECT_EQ(headerBackgrounds(rig, t), plain) << t;
    namesStopped = rig.text(headerRow, firstHeaderColumn, 40);
  });
  // Track 2 muted in the player, then the pattern played in the editor.
  rig.taps({f5, right, right, space, f2, f6});
  rig.check([&] {
    EXPECT_TRUE(taps.listening());
    std::vector<int> full(12, cyan);
    full[11] = lightCyan;  // the held peak at the top
    EXPECT_EQ(headerBackgrounds(rig, 0), full);
    EXPECT_EQ(headerBackgrounds(rig, 1), plain) << "a silent track's meter is at zero";
    EXPECT_EQ(headerBackgrounds(rig, 2), std::vector<int>(12, darkGrey)) << "muted";
    EXPECT_EQ(rig.text(headerRow, firstHeaderColumn, 40), namesStopped) << "the names stay";
  });
  rig.tap(f8);
  std::string pattern;
  rig.check([&] {
    EXPECT_FALSE(taps.listening()) << "stopped, the copies go";
    EXPECT_EQ(headerBackgrounds(rig, 0), plain);
    pattern = rig.dump(15, 49);
  });
  // Ctrl+O: the scopes in place of the pattern, listening while stopped too; again,
  // the pattern as it was.
  constexpr int o = 24, ctrl = 29;
  const auto ctrlO = [&rig] {
    rig.step([&rig] { rig.bytes({ctrl, o, o | 0x80}); });
    rig.release(ctrl);
  };
  ctrlO();
  rig.check([&] {
    EXPECT_TRUE(taps.listening());
    EXPECT_EQ(rig.text(headerRow, firstHeaderColumn, 16), "Channel 01   0dB");
  });
  ctrlO();
  rig.check([&] {
    EXPECT_FALSE(taps.listening());
    EXPECT_EQ(rig.dump(15, 49), pattern);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// Ctrl+O in the player view: a scope per track where the played rows were, four to a
// row of six screen rows (a label, then the wave); Ctrl+O again gives the rows back.
TEST(TrackScopes, EachTrackDrawsItsOwnWaveAndASilentOneIsFlat) {
  constexpr int o = 24, ctrl = 29;
  TrackerRig rig;
  FakeTaps taps;
  rig.devices.taps = &taps;
  rig.passLogo();
  rig.taps({f5, right, right, space});  // track 2 muted
  std::string before;
  rig.check([&] { before = rig.dump(31, 49); });
  const auto scopeOn = [&rig] { rig.step([&rig] { rig.bytes({ctrl, o, o | 0x80}); }); rig.release(ctrl); };
  scopeOn();
  rig.check([&] {
    EXPECT_TRUE(taps.listening());
    EXPECT_EQ(rig.text(31, 1, 19), "Channel 01     0dB ");
    EXPECT_EQ(rig.text(31, 20, 19), "Channel 02      -- ");
    EXPECT_EQ(rig.text(31, 39, 19), "Channel 03   muted ");
    // Five rows of wave: the silent track one flat line across the middle, the loud
    // one reaching the top and the bottom rows.
    const auto column = [&rig](int x) {
      std::string c;
      for (int y = 32; y < 37; ++y) c += static_cast<char>(rig.code(x, y));
      return c;
    };
    const std::string flat = column(20 + 5);
    EXPECT_EQ(flat, std::string("  ") + static_cast<char>(223) + "  ") << "silent: the zero line alone";
    for (int x = 21; x < 38; ++x) EXPECT_EQ(column(x), flat) << x;
    bool top = false, bottom = false;
    for (int x = 1; x < 19; ++x) {
      top = top || rig.code(x, 32) != ' ';
      bottom = bottom || rig.code(x, 36) != ' ';
    }
    EXPECT_TRUE(top && bottom) << "a full-scale wave fills the scope";
  });
  scopeOn();
  rig.check([&] { EXPECT_EQ(rig.dump(31, 49), before); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(TrackScopes, TriggerOnTheLastRisingZeroCrossingThatLeavesASpan) {
  // Rising through zero at 10 and 50; a span of 40 from 50 fits into 100 samples.
  std::vector<int> s(100, -1);
  for (int i = 10; i < 30; ++i) s[static_cast<std::size_t>(i)] = 5;
  for (int i = 50; i < 70; ++i) s[static_cast<std::size_t>(i)] = 5;
  EXPECT_EQ(tracker::scopeTrigger(s, 40), 50u);
  EXPECT_EQ(tracker::scopeTrigger(s, 60), 10u) << "a later crossing would run past the end";
  EXPECT_EQ(tracker::scopeTrigger(std::vector<int>(100, 0), 40), 60u) << "no crossing: the newest span";
  EXPECT_EQ(tracker::scopeTrigger(std::vector<int>(10, 0), 40), 0u);
}

TEST(TrackMeters, ScaleRunsOverThirtySixDecibelsOfOneVoice) {
  EXPECT_EQ(tracker::meterLevel(0), 0);
  EXPECT_DOUBLE_EQ(tracker::meterLevel(2 * 8191), 1);
  EXPECT_NEAR(tracker::meterLevel(2 * 8191 / 8), 1 - 18.06 / 36, 0.01);  // -18 dB
  EXPECT_EQ(tracker::meterLevel(200), 0) << "below -36 dB";
}

}  // namespace
}  // namespace ktr::testing
