/*
 * Feeds the resampler synthetic stereo input and judges the output by level, pitch and timing,
 * with no audio device. Tones go in piece by piece and are drained after each piece, so the state
 * carried between calls is tested along with the filter. Peak height shows the gain and rising
 * zero crossings show the pitch. The last test compares the input asked for with the output it
 * releases.
 */
#include "platform/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace ktr::platform {
namespace {

struct Tone {
  double frequency;  // Hz
  double amplitude;
};

// Resamples `seconds` of a tone on the left channel (silence on the right) and
// returns the left output.
std::vector<double> resampleTone(Tone tone, int inputRate, int outputRate, double seconds) {
  Resampler resampler(inputRate, outputRate);
  const auto frames = static_cast<std::size_t>(seconds * inputRate);
  std::vector<std::int16_t> in(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    in[2 * i] = static_cast<std::int16_t>(
        std::lround(tone.amplitude * std::sin(2 * std::numbers::pi * tone.frequency * static_cast<double>(i) / inputRate)));
  }
  std::vector<double> left;
  std::vector<std::int16_t> out(2 * 1000);
  // Half a second at 49716 Hz is 24858 frames: 31 pieces of 777 and a last one of 771, so the
  // final push must be cut short.
  for (std::size_t at = 0; at < frames; at += 777) {
    resampler.push(in.data() + 2 * at, std::min<std::size_t>(777, frames - at));
    while (std::size_t made = resampler.pull(out.data(), 1000)) {
      for (std::size_t i = 0; i < made; ++i) {
        left.push_back(out[2 * i]);
        EXPECT_EQ(out[2 * i + 1], 0);
      }
    }
  }
  return left;
}

double peakAfter(const std::vector<double>& samples, std::size_t skip) {
  double peak = 0;
  for (std::size_t i = skip; i < samples.size(); ++i) peak = std::max(peak, std::abs(samples[i]));
  return peak;
}

TEST(Resampler, PassesAudibleTonesAtTheirPitchAndLevel) {
  for (double frequency : {440.0, 5000.0, 15000.0}) {
    for (int rate : {48000, 44100, 96000}) {
      const std::vector<double> out = resampleTone({frequency, 10000}, 49716, rate, 0.5);
      EXPECT_NEAR(peakAfter(out, 200), 10000, 100) << frequency << " Hz at " << rate;
      double first = -1, last = -1;
      int crossings = 0;
      for (std::size_t i = 201; i < out.size(); ++i) {
        if (out[i - 1] < 0 && out[i] >= 0) {
          // Linear interpolation between the two samples: -30 followed by 10 puts the crossing
          // 30/40 = 0.75 of a frame after i - 1.
          const double t = static_cast<double>(i - 1) + (-out[i - 1]) / (out[i] - out[i - 1]);
          if (first < 0) first = t;
          last = t;
          ++crossings;
        }
      }
      // n crossings span n - 1 whole cycles.
      EXPECT_NEAR((crossings - 1) / (last - first) * rate, frequency, frequency * 0.0005) << rate;
    }
  }
}

TEST(Resampler, RejectsWhatTheDeviceRateCannotCarry) {
  // 24.5 kHz fits the chip's rate (Nyquist 24858 Hz) but not 48000 Hz.
  const std::vector<double> out = resampleTone({24500, 10000}, 49716, 48000, 0.5);
  // Unfiltered, the tone would fold back to 48000 - 24500 = 23500 Hz at full level.
  EXPECT_LT(peakAfter(out, 200), 10000 * 0.003);  // below -50 dB
}

TEST(Resampler, InputNeededIsExactlyWhatMakesTheOutputAvailable) {
  for (int rate : {48000, 44100, 96000}) {
    Resampler resampler(49716, rate);
    std::vector<std::int16_t> silence(2 * 8192, 0);  // more than any piece needs
    std::vector<std::int16_t> out(2 * 4096);
    std::size_t outputs = 0;
    std::size_t pushed = 0;
    for (std::size_t wanted : {1u, 512u, 333u, 4096u, 7u, 512u}) {
      const std::size_t needed = resampler.inputNeededFor(wanted);
      // A zero would make needed - 1 wrap around.
      ASSERT_GT(needed, 0u);
      resampler.push(silence.data(), needed - 1);
      EXPECT_LT(resampler.available(), wanted) << rate;
      resampler.push(silence.data(), 1);
      EXPECT_GE(resampler.available(), wanted) << rate;  // upsampling may make one more
      EXPECT_EQ(resampler.pull(out.data(), wanted), wanted);
      outputs += wanted;
      pushed += needed;
    }
    // The input ran ahead of the output by the filter's look-ahead only.
    const double ahead = static_cast<double>(pushed) - static_cast<double>(outputs) * 49716 / rate;
    // At 48000 Hz the 5461 outputs consume about 5656.2 input frames; rounding errors in the six
    // requests would add up here.
    EXPECT_GE(ahead, Resampler::halfTaps - 1) << rate;
    EXPECT_LE(ahead, Resampler::halfTaps + 2) << rate;
  }
}

}  // namespace
}  // namespace ktr::platform
