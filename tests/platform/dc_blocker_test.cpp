// The output's coupling high-pass: exact zeros stay zeros, DC goes, the corner
// lies where it is stated and the audible band passes unchanged.
#include "platform/dc_blocker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "opl/chip.h"

namespace ktr::platform {
namespace {

constexpr int rate = opl::chipSampleRate;

std::vector<std::int16_t> stereo(std::size_t frames, double (*wave)(double seconds, double hz), double hz) {
  std::vector<std::int16_t> out(2 * frames);
  for (std::size_t f = 0; f < frames; ++f) {
    const auto v = static_cast<std::int16_t>(std::lround(wave(static_cast<double>(f) / rate, hz)));
    out[2 * f] = v;
    out[2 * f + 1] = static_cast<std::int16_t>(-v);
  }
  return out;
}

double sine(double t, double hz) { return 10000.0 * std::sin(2 * std::numbers::pi * hz * t); }
double constant(double, double level) { return level; }

double peak(const std::vector<std::int16_t>& s, std::size_t fromFrame) {
  double p = 0;
  for (std::size_t i = 2 * fromFrame; i < s.size(); i += 2) p = std::max(p, std::abs(static_cast<double>(s[i])));
  return p;
}

TEST(DcBlocker, SilenceStaysExactZerosAndDcDecaysToZero) {
  DcBlocker filter(rate);
  std::vector<std::int16_t> zeros(2 * rate, 0);
  filter.process(zeros.data(), rate);
  for (const std::int16_t s : zeros) ASSERT_EQ(s, 0);

  // A constant offset of 5 % of full scale (what rectified waveforms leave), then
  // silence: both channels settle back to exact zeros.
  auto offset = stereo(3 * rate, constant, 1638.0);
  filter.process(offset.data(), 3 * rate);
  EXPECT_EQ(offset[0], 1638 - 1);  // the step passes at first
  EXPECT_LE(peak(offset, 2 * rate), 1.0);
  std::vector<std::int16_t> after(2 * 4 * rate, 0);
  filter.process(after.data(), 4 * rate);
  for (std::size_t i = 2 * 3 * rate; i < after.size(); ++i) ASSERT_EQ(after[i], 0) << i;
}

TEST(DcBlocker, CornerAtFiveHertzAndTheAudibleBandUnchanged) {
  struct Case {
    double hz;
    double gain;      // expected amplitude ratio
    double tolerance;
  };
  // A first-order high-pass: 1 / sqrt(1 + (fc / f)^2).
  for (const Case c : {Case{DcBlocker::cornerHz, 1 / std::sqrt(2.0), 0.01}, Case{50.0, 0.995, 0.003},
                       Case{440.0, 1.0, 0.001}, Case{10000.0, 1.0, 0.001}}) {
    DcBlocker filter(rate);
    auto s = stereo(4 * rate, sine, c.hz);
    filter.process(s.data(), 4 * rate);
    EXPECT_NEAR(peak(s, 2 * rate) / 10000.0, c.gain, c.tolerance) << c.hz << " Hz";
  }
}

}  // namespace
}  // namespace ktr::platform
