// The meters and scopes as the musician sees them, fed by a stand-in for each track's
// copy of the chip: a loud track, a silent one, a loud one muted.
#include <gtest/gtest.h>

#include <vector>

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
  rig.check([&] {
    EXPECT_FALSE(taps.listening()) << "stopped, the copies go";
    EXPECT_EQ(headerBackgrounds(rig, 0), plain);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(TrackMeters, ScaleRunsOverThirtySixDecibelsOfOneVoice) {
  EXPECT_EQ(tracker::meterLevel(0), 0);
  EXPECT_DOUBLE_EQ(tracker::meterLevel(2 * 8191), 1);
  EXPECT_NEAR(tracker::meterLevel(2 * 8191 / 8), 1 - 18.06 / 36, 0.01);  // -18 dB
  EXPECT_EQ(tracker::meterLevel(200), 0) << "below -36 dB";
}

}  // namespace
}  // namespace ktr::testing
